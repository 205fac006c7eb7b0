#include "shell/core/updates.h"

namespace tarvel {

namespace {

// Warning kind 6 naming the procedure; after the box the response is "cancelled". G_Request
// keeps the value the calling list set. No pending key press is left to clear: the list box
// takes the Insert or Delete key that asked for the update when it arrives and hands it on
// to nobody, so the calling list cannot act on it again (the list tests check that one key
// press shows one box).
void notDefined(Session& session, std::string_view name) {
    if (session.warn(6, name) != 0) session.g.response = kResponseCancelled;
}

} // namespace

void dogForm1(Session& session) {
    notDefined(session, "dogForm1");
}

void updPoroda(Session& session) {
    notDefined(session, "updPoroda");
}

} // namespace tarvel
