// Placeholder until the dog list window exists: finishes at once.
#include "browse/windows/procedures.h"

#include <QTimer>

namespace tarvel {

void dogBrowse(Session& session, QWidget*, Done done) {
    session.g.response = kResponseCancelled;
    QTimer::singleShot(0, [done] { if (done) done(); });
}

}  // namespace tarvel
