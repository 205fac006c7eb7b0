// Placeholder until the descendants list exists: finishes at once.
#include "browse/windows/procedures.h"

#include <QTimer>

namespace tarvel {

void Potomki(Session& session, QWidget*, std::string_view, int64_t, Done done) {
    session.g.response = kResponseCancelled;
    QTimer::singleShot(0, [done] { if (done) done(); });
}

}  // namespace tarvel
