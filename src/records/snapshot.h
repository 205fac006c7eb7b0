// Consistent copies of store files while other processes may have them open, through
// SQLite's online backup: each copy is the file as one committed state, never a mixture of
// two, and a hot journal left by a killed writer is rolled back in the copy's source first.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace tarvel {

// Copies every (from, to) pair at one moment: a read transaction is held on all sources
// until the last copy is done, so no writer commits to any of them in between. Each `to`
// must not exist yet; it is written and synced. Returns the reason on failure (the copies
// made so far are removed).
std::optional<std::string>
snapshotFiles(const std::vector<std::pair<std::string, std::string>>& fromTo);

inline std::optional<std::string> snapshotFile(const std::string& from, const std::string& to) {
    return snapshotFiles({{from, to}});
}

} // namespace tarvel
