#include "records/journalfiles.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>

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

bool strayLog(const std::string& name) {
    // The engine keeps its log beside the file a symbolic link leads to.
    char* resolved = ::realpath(name.c_str(), nullptr);
    if (!resolved) return false;
    const std::string path = resolved;
    std::free(resolved);
    struct stat st {};
    if (::stat(wal(path).c_str(), &st) != 0 || st.st_size == 0) return false;
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    unsigned char header[20] = {};
    const bool read = ::pread(fd, header, sizeof header, 0) == ssize_t(sizeof header);
    ::close(fd);
    // Bytes 18 and 19: the versions for writing and reading, 1 for a journal, 2 for a log.
    return read && std::memcmp(header, "SQLite format 3", 16) == 0 && header[18] == 1 &&
           header[19] == 1;
}

std::string strayLogText(const std::string& label) {
    const std::string f = label + ".TPS";
    return f + "-wal beside the file was left by another file of that name (" + f +
           " keeps a journal, not a log); reading through it would mix that file's pages in. "
           "Remove " +
           f + "-wal and " + f + "-shm, or put back the file that wrote them";
}

std::string rollbackNeededText(const std::string& label) {
    return "an interrupted write left " + journal(label + ".TPS") +
           " to be rolled back, which needs the file and its folder to be writable; opening it "
           "once where they can be written mends it";
}

} // namespace tarvel::journalfiles
