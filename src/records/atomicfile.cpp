/*
 * Writes a file so that its old contents stay in place until the new ones are complete. open()
 * makes a temporary file in the target's folder, write() fills it and counts the bytes, and
 * commit() flushes, checks and renames it over the target. Pipes, character devices and names
 * under /dev and /proc are written directly, and there nothing can be taken back. The calls go in
 * that order; a system call or check that fails goes through fail(), which records the reason and
 * discards the attempt, so a new try starts with open().
 */
#include "records/atomicfile.h"

#include <cerrno>
#include <cstring>

#include <csignal>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tarvel {
namespace {

// A regular file keeps its permission bits across the replacement. Otherwise the mode is what a
// plain creation would give: with a umask of 022, 0666 & ~022 = 0644. The umask can be read only
// by setting it, hence the second call that puts it back.
mode_t newFileMode(const std::filesystem::path& target) {
    struct stat st {};
    if (::lstat(target.c_str(), &st) == 0 && S_ISREG(st.st_mode)) return st.st_mode & 07777;
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return 0666 & ~mask;
}

// A bare name such as "a.pdf" has an empty parent and means the current folder. The temporary file
// goes here because rename() works only within one file system.
std::filesystem::path folderOf(const std::filesystem::path& target) {
    const std::filesystem::path parent = target.parent_path();
    return parent.empty() ? std::filesystem::path(".") : parent;
}

// The added slash keeps "/device" from counting as a folder under "/dev".
bool under(const std::string& folder, const std::string& root) {
    return folder == root || folder.starts_with(root + "/");
}

enum class TargetKind { File, Stream, Refused };

// What the target is: a file to be replaced (missing, a regular file, a symbolic link, or a
// folder, which the rename refuses), a stream to write into, or neither.
TargetKind targetKind(const std::filesystem::path& target) {
    struct stat st {};
    if (::lstat(target.c_str(), &st) == 0) {
        if (S_ISFIFO(st.st_mode) || S_ISCHR(st.st_mode)) return TargetKind::Stream;
        if (S_ISBLK(st.st_mode) || S_ISSOCK(st.st_mode)) return TargetKind::Refused;
    }
    // The system's own folders hold no files of the user's: a name there (/dev/stdout,
    // /dev/fd/63, /proc/self/fd/1) is written into, never replaced. /dev/shm is a folder of
    // plain files like any other.
    std::error_code ec;
    // Links are resolved first, so that a folder reached through a link is judged by where it
    // really is: /dev/fd leads into /proc.
    const std::string folder =
        std::filesystem::weakly_canonical(std::filesystem::absolute(folderOf(target), ec), ec)
            .string();
    if (ec || !(under(folder, "/dev") || under(folder, "/proc")) || under(folder, "/dev/shm"))
        return TargetKind::File;
    // stat() follows links, unlike the lstat() above, so a name in /dev that leads to a socket is
    // refused too. A name that does not exist passes as a stream, and openStream() then fails on
    // it.
    if (::stat(target.c_str(), &st) == 0 &&
        (S_ISBLK(st.st_mode) || S_ISSOCK(st.st_mode) || S_ISDIR(st.st_mode)))
        return TargetKind::Refused;
    return TargetKind::Stream;
}

} // namespace

AtomicFile::AtomicFile(std::filesystem::path target) : target_(std::move(target)) {}

AtomicFile::~AtomicFile() {
    if (!committed_) discard();
}

// The error number comes in as a value because discard() closes and unlinks, which may change
// errno. An `err` of 0 marks a failed check of this class's own, with no system text to add.
bool AtomicFile::fail(std::string what, int err) {
    error_ = std::move(what);
    errno_ = err;
    if (err) error_.append(": ").append(std::strerror(err));
    discard();
    return false;
}

bool AtomicFile::open() {
    discard();
    committed_ = false;
    written_ = 0;
    stream_ = false;
    // A path ending in a slash names a folder and leaves no file name to build the temporary one
    // from.
    if (target_.filename().empty()) return fail("cannot write " + target_.string(), EISDIR);
    switch (targetKind(target_)) {
    case TargetKind::Stream:
        return openStream();
    case TargetKind::Refused:
        return fail("cannot write " + target_.string() + ": it is a block device or a socket", 0);
    case TargetKind::File:
        break;
    }
    removeLeftovers();
    // For "a.pdf" and process 4321 the result looks like ".a.pdf.tmp-4321-Ab3dE9". mkostemp()
    // writes the last six characters into `tmpl` itself, so temp_ is taken from it afterwards. The
    // process number is what removeLeftovers() goes by.
    std::string tmpl = (folderOf(target_) / ("." + target_.filename().string() + ".tmp-" +
                                             std::to_string(::getpid()) + "-XXXXXX"))
                           .string();
    const int fd = ::mkostemp(tmpl.data(), O_CLOEXEC);
    if (fd < 0) return fail("cannot write " + target_.string(), errno);
    // Both fields are set before fchmod(), so that a failure there closes and removes the file.
    fd_ = fd;
    temp_ = tmpl;
    // mkostemp() creates the file readable and writable by its owner alone; fchmod() sets the
    // final mode without regard to the umask, and allowed_ can only take bits away.
    if (::fchmod(fd_, newFileMode(target_) & allowed_) != 0)
        return fail("cannot write " + target_.string(), errno);
    return true;
}

bool AtomicFile::openStream() {
    // Without O_CREAT a mistyped device name fails and leaves no plain file in /dev; O_NOCTTY
    // keeps a terminal from becoming the program's controlling one.
    const int fd = ::open(target_.c_str(), O_WRONLY | O_TRUNC | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return fail("cannot write " + target_.string(), errno);
    struct stat st {};
    // The opened descriptor is examined, since the name may lead elsewhere by now than when
    // targetKind() looked.
    if (::fstat(fd, &st) != 0 || S_ISBLK(st.st_mode) || S_ISSOCK(st.st_mode) ||
        S_ISDIR(st.st_mode)) {
        ::close(fd);
        return fail("cannot write " + target_.string() + ": it is a block device or a socket", 0);
    }
    fd_ = fd;
    stream_ = true;
    return true;
}

bool AtomicFile::write(std::string_view bytes) {
    if (fd_ < 0) {
        error_ = "cannot write " + target_.string() + ": not open";
        errno_ = EBADF;
        return false;
    }
    // write() may take only part: of 10000 bytes it may accept 4096, and the next round offers the
    // other 5904.
    while (!bytes.empty()) {
        const ssize_t n = ::write(fd_, bytes.data(), bytes.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return fail("cannot write " + target_.string(), errno);
        }
        // No progress without an error would loop for ever, so it is reported as a full disk.
        if (n == 0) return fail("cannot write " + target_.string(), ENOSPC);
        bytes.remove_prefix(size_t(n));
        written_ += uint64_t(n);
    }
    return true;
}

bool AtomicFile::checkContents() {
    struct stat st {};
    // The temporary file by name: a writer that opened it itself may have replaced it.
    if (::stat(temp_.c_str(), &st) != 0)
        return fail("cannot write " + target_.string() + ": the temporary file is gone", errno);
    const uint64_t size = uint64_t(st.st_size);
    // A written_ of 0 means nothing went through write(), so there is no count to compare with.
    if (written_ > 0 && size != written_)
        return fail("cannot write " + target_.string() + ": " + std::to_string(size) + " of " +
                        std::to_string(written_) + " bytes reached the disk",
                    0);
    if (size_ && size != *size_)
        return fail("cannot write " + target_.string() + ": the file holds " +
                        std::to_string(size) + " bytes instead of " + std::to_string(*size_),
                    0);
    if (!ending_.empty()) {
        // The last bytes, read back from the disk.
        const int rfd = ::open(temp_.c_str(), O_RDONLY | O_CLOEXEC);
        if (rfd < 0) return fail("cannot read back " + temp_.string(), errno);
        // The 64 extra bytes leave room for white space after the ending. With a 5-byte ending and
        // a 1000-byte file, want is 69 and reading starts at 931; a 40-byte file is read whole.
        const uint64_t want = ending_.size() + 64;
        const uint64_t from = size > want ? size - want : 0;
        std::string tail(size - from, '\0');
        const ssize_t n = ::pread(rfd, tail.data(), tail.size(), off_t(from));
        const int err = errno;
        ::close(rfd);
        if (n < 0) return fail("cannot read back " + temp_.string(), err);
        // Drops the zero bytes a short read left unfilled, which would hide the ending.
        tail.resize(size_t(n));
        // Since trailing white space is stripped here, ending_ must not itself end in one of these
        // four characters.
        while (!tail.empty() && (tail.back() == '\n' || tail.back() == '\r' || tail.back() == ' ' ||
                                 tail.back() == '\t'))
            tail.pop_back();
        if (!tail.ends_with(ending_))
            return fail("cannot write " + target_.string() +
                            ": the file was cut short (a full disk or a size limit?)",
                        0);
    }
    return true;
}

bool AtomicFile::commit() {
    // After a failed write() the descriptor is already closed, and the first error is kept as the
    // one to report.
    if (fd_ < 0) {
        if (error_.empty()) error_ = "cannot write " + target_.string() + ": not open";
        return false;
    }
    if (stream_) {
        // A pipe or a device takes no fsync (EINVAL); what it reports beyond that is a write
        // that did not happen.
        if (::fsync(fd_) != 0 && errno != EINVAL && errno != EROFS)
            return fail("cannot write " + target_.string(), errno);
        const int fd = fd_;
        // Cleared before close(): Linux releases the descriptor even when close() reports an
        // error, and discard() must not close a number that may already belong to another file.
        fd_ = -1;
        if (::close(fd) != 0) return fail("cannot write " + target_.string(), errno);
        if (size_ && written_ > 0 && written_ != *size_)
            return fail("cannot write " + target_.string() + ": " + std::to_string(written_) +
                            " bytes written instead of " + std::to_string(*size_),
                        0);
        committed_ = true;
        return true;
    }
    // The contents must reach the disk before the rename, or a crash could leave the target's name
    // on an incomplete file.
    if (::fsync(fd_) != 0) return fail("cannot write " + target_.string(), errno);
    const int fd = fd_;
    fd_ = -1;
    if (::close(fd) != 0) return fail("cannot write " + target_.string(), errno);
    // The last step that can still refuse the new contents while the old file is in place.
    if (!checkContents()) return false;
    // rename() replaces the directory entry: a symbolic link at the target is replaced, the
    // file it points to is left alone.
    if (::rename(temp_.c_str(), target_.c_str()) != 0)
        return fail("cannot replace " + target_.string(), errno);
    temp_.clear();
    committed_ = true;
    // Flushing the folder makes the rename itself last through a power cut. A failure here is
    // ignored, because the new file has already taken the target's place.
    const int dfd = ::open(folderOf(target_).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dfd >= 0) {
        ::fsync(dfd);
        ::close(dfd);
    }
    return true;
}

void AtomicFile::removeLeftovers() const {
    const std::string prefix = "." + target_.filename().string() + ".tmp-";
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator(folderOf(target_), ec)) {
        const std::string name = e.path().filename().string();
        if (!name.starts_with(prefix)) continue;
        const size_t dash = name.find('-', prefix.size());
        // Without a second dash this takes the rest of the name, and the test below rejects it. At
        // most nine digits are accepted, so the number fits pid_t and stol() cannot overflow.
        const std::string digits = name.substr(prefix.size(), dash - prefix.size());
        if (dash == std::string::npos || digits.empty() || digits.size() > 9 ||
            digits.find_first_not_of("0123456789") != std::string::npos)
            continue;
        const pid_t pid = pid_t(std::stol(digits));
        std::error_code sec;
        // Signal 0 sends nothing and only asks whether the process exists. Only ESRCH proves it
        // gone; EPERM means it runs under another user, and its file is kept, as are this
        // process's own.
        if (::kill(pid, 0) != 0 && errno == ESRCH && e.is_regular_file(sec) && !e.is_symlink(sec))
            std::filesystem::remove(e.path(), sec);
    }
}

// May be called repeatedly, since each part is cleared once released. A stream is only closed,
// never unlinked.
void AtomicFile::discard() {
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    }
    if (!temp_.empty() && !stream_) {
        ::unlink(temp_.c_str());
        temp_.clear();
    }
}

std::optional<std::string> writeFileAtomically(const std::filesystem::path& target,
                                               std::string_view bytes) {
    AtomicFile out(target);
    if (out.open() && out.write(bytes) && out.commit()) return std::nullopt;
    return out.error();
}

} // namespace tarvel
