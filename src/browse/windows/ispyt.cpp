// Placeholder until the field-trial results list exists: finishes at once.
#include "browse/windows/procedures.h"

#include <QTimer>

namespace tarvel {

void Ispyt(Session& session, QWidget*, Done done) {
    session.g.response = kResponseCancelled;
    QTimer::singleShot(0, [done] { if (done) done(); });
}

}  // namespace tarvel
