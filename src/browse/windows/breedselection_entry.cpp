// Placeholder until the breed selection window exists: keeps the session alive for the
// life of the process so that callers can already hand one over.
#include "browse/windows/breedselection.h"

#include <vector>

namespace tarvel {

void startBreedSelection(std::unique_ptr<Session> session) {
    static std::vector<std::unique_ptr<Session>> sessions;
    sessions.push_back(std::move(session));
}

}  // namespace tarvel
