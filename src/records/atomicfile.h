// A whole output file that either keeps its earlier contents or gets all of the new ones.
//
// The new contents go to a temporary file ".NAME.tmp-<pid>-XXXXXX" in the target's own
// folder (open() removes those of NAME that killed processes left);
// commit() checks every write, the size and the close, makes the data durable (fsync), and
// renames the temporary file over the target, then makes the rename durable (fsync of the
// folder). A target that is a symbolic link is replaced by the new file, never written
// through. Whatever fails leaves the target as it was and removes the temporary file.
//
//   AtomicFile out(path);
//   if (!out.open() || !out.write(bytes) || !out.commit()) report(out.error());
//
// A writer that insists on opening a file by name itself (a printer writing a PDF) writes to
// tempPath() between open() and commit(); commit() then checks what it left with
// requireSize() / requireEnding(), since such writers do not report a full disk.
//
// A target that is no file to replace is written straight into instead: a pipe or a
// character device (/dev/null, a terminal), and any name in /dev or /proc (/dev/stdout,
// /dev/fd/N of a shell's process substitution), where no file may be made or replaced.
// There the output is a stream: every write is still checked, but nothing can be kept or
// read back. A block device or a socket is refused.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace tarvel {

class AtomicFile {
public:
    explicit AtomicFile(std::filesystem::path target);
    ~AtomicFile(); // discards the temporary file unless committed
    AtomicFile(const AtomicFile&) = delete;
    AtomicFile& operator=(const AtomicFile&) = delete;

    // Makes the temporary file (mode of the existing regular target, else 0666 less the
    // umask), or opens a stream target (above). False with error() when it cannot.
    bool open();
    // Appends bytes; false with error() on any failure (a full disk, a size limit).
    bool write(std::string_view bytes);
    // The new file gets no permission bit beyond these (called before open()): an archive of
    // private files is private too.
    void limitMode(unsigned allowed) { allowed_ = allowed; }
    // The file must be exactly this large at commit().
    void requireSize(uint64_t bytes) { size_ = bytes; }
    // The file must end with these bytes, blanks and line ends after them aside (a PDF's
    // "%%EOF"): a writer cut short by a full disk leaves no ending.
    void requireEnding(std::string ending) { ending_ = std::move(ending); }
    // Checks, syncs, closes and renames over the target. False with error() on failure;
    // the target is then unchanged.
    bool commit();
    // Removes the temporary file; the target stays as it was.
    void discard();

    const std::filesystem::path& target() const { return target_; }
    // Where a writer of its own writes: the temporary file, or a stream target itself.
    const std::filesystem::path& tempPath() const { return stream_ ? target_ : temp_; }
    // Whether the target is a stream written straight into (no temporary file, no rename).
    bool streamed() const { return stream_; }
    int fd() const { return fd_; }
    bool committed() const { return committed_; }
    // Why the last call failed ("cannot write /x/y.pdf: No space left on device").
    const std::string& error() const { return error_; }
    // The system's error number behind that failure (ENOSPC, EACCES, ...); 0 when a check
    // failed rather than a call (a file cut short), so that callers can word it themselves.
    int errorNumber() const { return errno_; }

private:
    bool fail(std::string what, int err);
    void removeLeftovers() const;
    bool checkContents();
    bool openStream();

    std::filesystem::path target_;
    std::filesystem::path temp_;
    int fd_ = -1;
    uint64_t written_ = 0;
    std::optional<uint64_t> size_;
    std::string ending_;
    bool committed_ = false;
    bool stream_ = false;
    unsigned allowed_ = 07777;
    std::string error_;
    int errno_ = 0;
};

// Writes `bytes` as the whole new contents of `target` (open, write, commit). Returns the
// reason on failure.
std::optional<std::string> writeFileAtomically(const std::filesystem::path& target,
                                               std::string_view bytes);

} // namespace tarvel
