#include "records/filelock.h"

#include <cerrno>
#include <chrono>
#include <thread>

#include <sys/file.h>

namespace tarvel::store {

bool lockFile(int fd, int mode, int waitSeconds) {
    const int share = mode & 0xF0;
    int op;
    if (share == 0x40) return true;     // deny none: no lock
    if (share == 0x20 || share == 0x30) // deny write / deny read: readers share
        op = LOCK_SH;
    else
        op = LOCK_EX; // deny all
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(waitSeconds);
    for (;;) {
        if (flock(fd, op | LOCK_NB) == 0) return true;
        if (errno != EWOULDBLOCK && errno != EINTR) return false;
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
}

} // namespace tarvel::store
