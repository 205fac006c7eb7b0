// Placeholder until the show results list exists: finishes at once.
#include "browse/windows/procedures.h"

#include <QTimer>

namespace tarvel {

void Vystavki(Session& session, QWidget*, Done done) {
    session.g.response = kResponseCancelled;
    QTimer::singleShot(0, [done] { if (done) done(); });
}

}  // namespace tarvel
