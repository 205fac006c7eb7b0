#include "records/journalfiles.h"

#include <cerrno>

#include <unistd.h>

namespace tarvel::journalfiles {

std::string journal(const std::string& path) {
    return path + "-journal";
}

std::string wal(const std::string& path) {
    return path + "-wal";
}

std::string shm(const std::string& path) {
    return path + "-shm";
}

int removeBeside(const std::string& path, std::string* failed) {
    // The log before its index: a reader that comes in between finds no log to read.
    for (const std::string& name : {journal(path), wal(path), shm(path)}) {
        if (::unlink(name.c_str()) != 0 && errno != ENOENT) {
            const int e = errno;
            if (failed) *failed = name;
            return e;
        }
    }
    return 0;
}

} // namespace tarvel::journalfiles
