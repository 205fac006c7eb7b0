#include "shell/core/updates.h"

namespace tarvel {

namespace {

// Warning kind 6 naming the procedure. After the box the key press that asked for the update
// is dropped so the calling list does not act on it again, and the response is "cancelled".
// G_Request keeps the value the calling list set.
void notDefined(Session& session, std::string_view name) {
    if (session.warn(6, name) != 0) {
        session.keyPressCleared = true;
        session.g.response = kResponseCancelled;
    }
}

} // namespace

void dogForm1(Session& session) {
    notDefined(session, "dogForm1");
}

void updPoroda(Session& session) {
    notDefined(session, "updPoroda");
}

} // namespace tarvel
