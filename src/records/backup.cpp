/*
 * Packs the seven registry files into a gzip-compressed tar archive and puts such an archive back.
 * A backup copies the files to a temporary folder, counts and hashes the copies, and writes a
 * manifest ahead of them, so that a restore can check each entry as it arrives. A restore unpacks
 * into a staging folder inside the registry folder, checks it all, locks the present files and
 * only then writes a COMMIT list. From that list an interrupted restore can be finished later,
 * which both backup and restore attempt first. On top of this sit the rotation of old archives and
 * the backup on exit, driven by settings.
 */
#include "records/backup.h"

#include <archive.h>
#include <archive_entry.h>
#include <sodium.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "records/atomicfile.h"
#include "records/journalfiles.h"
#include "records/settings.h"
#include "records/snapshot.h"
#include "records/store.h"

namespace tarvel::backup {
namespace fs = std::filesystem;

namespace {

// parseManifest() compares the whole first line with this text, so changing it makes the archives
// written before unreadable to restoreBackup() and invisible to the rotation in keepBackups().
constexpr const char* kMagic = "TARVEL-BACKUP 1";
constexpr const char* kManifestName = "MANIFEST";
// Checked against the size in the entry's header before a buffer of that size is made, so a
// damaged header cannot ask for a huge allocation.
constexpr size_t kManifestMax = 64 * 1024;
// Its presence in a staging folder decides what becomes of an interrupted restore: with it the
// restore is carried to its end, without it the folder is merely deleted.
constexpr const char* kCommitName = "COMMIT";

// The same name serves in the registry folder, the archive and the manifest. Callers get the label
// back by cutting the last four characters, so the ending must stay four long.
std::string fileName(const FileDef& def) {
    return std::string(def.label) + ".TPS";
}

// Two lower-case digits a byte, high half first: 0xAF gives "af". parseManifest() refuses upper
// case, so the digits here must stay as they are.
std::string hex(const unsigned char* p, size_t n) {
    static const char digits[] = "0123456789abcdef";
    std::string s;
    for (size_t i = 0; i < n; ++i) {
        s += digits[p[i] >> 4];
        s += digits[p[i] & 15];
    }
    return s;
}

// A running SHA-256, so that large files are hashed piece by piece. sodium_init() gives 1 when the
// library was started before, hence only a negative result is an error.
class Sha256 {
public:
    Sha256() {
        if (sodium_init() < 0) throw std::runtime_error("libsodium cannot start");
        crypto_hash_sha256_init(&st_);
    }
    void add(const void* p, size_t n) {
        crypto_hash_sha256_update(&st_, static_cast<const unsigned char*>(p), n);
    }
    // Finishes the state, so it is called once, after the last add(). The 32 bytes become the 64
    // characters parseManifest() insists on.
    std::string hexDigest() {
        unsigned char out[crypto_hash_sha256_BYTES];
        crypto_hash_sha256_final(&st_, out);
        return hex(out, sizeof out);
    }

private:
    crypto_hash_sha256_state st_;
};

// The result holds no blank, which matters because parseManifest() reads it back as a single word.
std::string nowUtc() {
    const std::time_t t = std::time(nullptr);
    std::tm tm{};
    gmtime_r(&t, &tm);
    char buf[32];
    std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%SZ", &tm);
    return buf;
}

// Signal 0 delivers nothing and only asks whether the process exists. EPERM means it does but
// belongs to another user. Callers rule out numbers of 0 and below first, since kill() takes those
// for process groups.
bool alive(pid_t pid) {
    return ::kill(pid, 0) == 0 || errno == EPERM;
}

// The process number in a staging name "<prefix><pid>-XXXXXX" (XXXXXX: the six letters and
// digits mkdtemp gives); 0 for any other name, which is not ours.
pid_t pidIn(const std::string& name, const std::string& prefix) {
    if (!name.starts_with(prefix)) return 0;
    // With the prefix ".restore-" (9 characters), ".restore-412-aB3xYz" has its dash at 12 and a
    // length of 19 = 12 + 7, the dash and six characters, and gives 412.
    const size_t dash = name.find('-', prefix.size());
    if (dash == std::string::npos || name.size() != dash + 7) return 0;
    const std::string digits = name.substr(prefix.size(), dash - prefix.size());
    // Nine digits at most fit both stol() and a 32-bit pid_t. Signs and blanks are refused here,
    // since stol() would accept them.
    if (digits.empty() || digits.size() > 9 ||
        digits.find_first_not_of("0123456789") != std::string::npos)
        return 0;
    for (size_t i = dash + 1; i < name.size(); ++i)
        if (!std::isalnum(static_cast<unsigned char>(name[i]))) return 0;
    return pid_t(std::stol(digits));
}

// A fresh folder "<in>/<prefix><pid>-XXXXXX", removed when the object goes unless kept.
class TempFolder {
public:
    TempFolder(const fs::path& in, const std::string& prefix) {
        std::string tmpl = (in / (prefix + std::to_string(::getpid()) + "-XXXXXX")).string();
        // mkdtemp() writes the chosen letters over the X's in place, so it needs the string's own
        // buffer, and it makes the folder accessible to its owner alone. When it fails the
        // constructor throws and there is nothing to remove.
        if (!::mkdtemp(tmpl.data()))
            throw std::runtime_error("cannot make a folder in " + in.string() + ": " +
                                     std::strerror(errno));
        path_ = tmpl;
    }
    // Runs on each way out, early returns and exceptions included. The error goes into a code
    // because a destructor must not throw.
    ~TempFolder() {
        std::error_code ec;
        if (!path_.empty()) fs::remove_all(path_, ec);
    }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;
    const fs::path& path() const { return path_; }

private:
    fs::path path_;
};

// Removes the folders "<prefix><pid>-..." in `in` whose process is gone.
void sweep(const fs::path& in, const std::string& prefix) {
    std::error_code ec;
    // With an error code, a folder that cannot be opened gives an empty loop instead of an
    // exception.
    for (const auto& e : fs::directory_iterator(in, ec)) {
        const std::string name = e.path().filename().string();
        const pid_t pid = pidIn(name, prefix);
        std::error_code sec;
        // The number is tested before alive() is asked, for the reason given there. is_directory()
        // follows links, so a link to a folder needs the separate test to be left alone.
        if (pid <= 0 || !e.is_directory(sec) || e.is_symlink(sec) || alive(pid)) continue;
        fs::remove_all(e.path(), sec);
    }
}

// Makes renames and removals in the folder durable, as fsync of a file covers its contents but not
// its name. It is an attempt only: failures are not reported.
void syncFolder(const fs::path& dir) {
    const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    ::fsync(fd);
    ::close(fd);
}

// Opens the file through the store with its password, so success also shows that the copy can be
// opened with that password. Returns nothing on success and the reason otherwise; `count` is
// meaningful only on success.
std::optional<std::string> countRecords(const FileDef& def, const fs::path& folder,
                                        const PasswordFn& password, int64_t& count) {
    ErrorState err;
    StoreFile f(def.id, err, folder.string());
    if (f.open(0x20, password(def)) != kOk)
        return fileName(def) + ": " + err.text + " (" + std::to_string(err.code) + ")" +
               (err.lowText.empty() ? "" : ": " + err.lowText);
    count = f.recordCount();
    const bool ok = err.ok();
    f.close();
    if (!ok || count < 0) return fileName(def) + ": the records cannot be counted: " + err.text;
    return std::nullopt;
}

// The size is summed from the bytes read rather than asked of the file system, so that digest and
// size describe exactly the same bytes. Both are complete only when nothing is returned.
std::optional<std::string> hashFile(const fs::path& path, std::string& digest, uint64_t& size) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return "cannot read " + path.string() + ": " + std::strerror(errno);
    Sha256 h;
    std::vector<char> buf(1 << 20);
    size = 0;
    for (;;) {
        const ssize_t n = ::read(fd, buf.data(), buf.size());
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            // Kept before close(), which may overwrite errno.
            const int e = errno;
            ::close(fd);
            return "cannot read " + path.string() + ": " + std::strerror(e);
        }
        if (n == 0) break;
        h.add(buf.data(), size_t(n));
        size += uint64_t(n);
    }
    ::close(fd);
    digest = h.hexDigest();
    return std::nullopt;
}

// One line a file, words parted by single blanks, such as "file NAME 12 4096 <64 hex digits>" for
// 12 records in 4096 bytes. parseManifest() splits at blanks, so no name may contain one.
std::string manifestText(const Manifest& m) {
    std::string s = std::string(kMagic) + "\ncreated " + m.created + "\n";
    if (!m.registry.empty()) s += "registry " + m.registry + "\n";
    for (const auto& e : m.files) {
        if (e.present)
            s += "file " + e.name + " " + std::to_string(e.records) + " " +
                 std::to_string(e.bytes) + " " + e.sha256 + "\n";
        else
            s += "absent " + e.name + "\n";
    }
    return s;
}

// A manifest as written above, with exactly the seven files each once; nothing otherwise.
std::optional<Manifest> parseManifest(const std::string& text, std::string& why) {
    std::istringstream in(text);
    std::string line;
    Manifest m;
    if (!std::getline(in, line) || line != kMagic) {
        why = "it is not a backup of this program (no manifest header)";
        return std::nullopt;
    }
    // Indexed by FileId, while m.files keeps the order of the lines. The two need not agree, so
    // callers must look entries up by name.
    std::vector<bool> seen(kFileCount);
    while (std::getline(in, line)) {
        std::istringstream l(line);
        std::string word, name;
        l >> word;
        if (word == "created") {
            l >> m.created;
            continue;
        }
        // The line may be missing, and the archive can still be restored. keepBackups() then does
        // not count it among its own, because an empty id equals no digest.
        if (word == "registry") {
            std::string rest;
            if (!(l >> m.registry) || m.registry.size() != 64 ||
                m.registry.find_first_not_of("0123456789abcdef") != std::string::npos ||
                l >> rest) {
                why = "the manifest line \"" + line + "\" is damaged";
                return std::nullopt;
            }
            continue;
        }
        Entry e;
        if (word == "file") {
            std::string records, bytes;
            l >> name >> records >> bytes >> e.sha256;
            // Eighteen digits stay below the 64-bit limit of about 9.2e18, so stoll() and stoull()
            // below cannot throw. A minus sign is refused too.
            auto digits = [](const std::string& s) {
                return !s.empty() && s.size() <= 18 &&
                       s.find_first_not_of("0123456789") == std::string::npos;
            };
            if (!digits(records) || !digits(bytes) || e.sha256.size() != 64 ||
                e.sha256.find_first_not_of("0123456789abcdef") != std::string::npos) {
                why = "the manifest line \"" + line + "\" is damaged";
                return std::nullopt;
            }
            e.present = true;
            e.records = std::stoll(records);
            e.bytes = std::stoull(bytes);
        } else if (word == "absent") {
            // A line without a name leaves it empty, and the search below then refuses it as no
            // file.
            l >> name;
        } else {
            why = "the manifest line \"" + line + "\" is damaged";
            return std::nullopt;
        }
        std::string rest;
        if (l >> rest) {
            why = "the manifest line \"" + line + "\" is damaged";
            return std::nullopt;
        }
        int index = -1;
        // Only the names fileName() makes for the known files get through. restoreBackup() and
        // applyCommit() append them to folders, so something like "../x" must not pass here.
        for (int i = 0; i < kFileCount; ++i)
            if (fileName(fileDef(FileId(i))) == name) index = i;
        if (index < 0 || seen[size_t(index)]) {
            why =
                "the manifest names \"" + name + "\" " + (index < 0 ? "which is no file" : "twice");
            return std::nullopt;
        }
        seen[size_t(index)] = true;
        e.name = name;
        m.files.push_back(std::move(e));
    }
    // Repeats were refused above, so a full count means each file is named exactly once, either
    // present or absent.
    if (std::count(seen.begin(), seen.end(), true) != kFileCount) {
        why = "the manifest does not name all seven files";
        return std::nullopt;
    }
    return m;
}

// libarchive's own message for the last failure.
std::string archiveError(archive* a) {
    const char* s = archive_error_string(a);
    return s ? s : "unknown error";
}

// Frees the archive on each early return. Freeing one that is still open also closes it, which can
// write to its descriptor, so that must still be open then.
struct ArchiveWriter {
    archive* a = archive_write_new();
    ~ArchiveWriter() { archive_write_free(a); }
};
struct ArchiveReader {
    archive* a = archive_read_new();
    ~ArchiveReader() { archive_read_free(a); }
};

// Adds one plain file from `bytes` when given, else from `file`; one of them must be there.
// Returns nothing on success.
std::optional<std::string> addEntry(archive* a, const std::string& name, const fs::path* file,
                                    const std::string* bytes, uint64_t size, unsigned perm) {
    archive_entry* e = archive_entry_new();
    archive_entry_set_pathname(e, name.c_str());
    archive_entry_set_size(e, la_int64_t(size));
    archive_entry_set_filetype(e, AE_IFREG);
    archive_entry_set_perm(e, perm);
    archive_entry_set_mtime(e, std::time(nullptr), 0);
    // The header, with the size in it, goes out before the data, so the size must be known
    // beforehand and match what follows.
    const int rc = archive_write_header(a, e);
    archive_entry_free(e);
    // Warnings count as failures too: an entry stored only approximately is no use in a backup.
    if (rc != ARCHIVE_OK) return archiveError(a);
    if (bytes) {
        if (archive_write_data(a, bytes->data(), bytes->size()) != la_ssize_t(bytes->size()))
            return archiveError(a);
        return std::nullopt;
    }
    const int fd = ::open(file->c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return "cannot read " + file->string() + ": " + std::strerror(errno);
    std::vector<char> buf(1 << 20);
    uint64_t done = 0;
    std::optional<std::string> why;
    while (!why) {
        const ssize_t n = ::read(fd, buf.data(), buf.size());
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) why = "cannot read " + file->string() + ": " + std::strerror(errno);
        if (n <= 0) break;
        if (archive_write_data(a, buf.data(), size_t(n)) != n) why = archiveError(a);
        done += uint64_t(n);
    }
    ::close(fd);
    // A file that got shorter since it was measured would otherwise leave an entry that disagrees
    // with its header and the manifest.
    if (!why && done != size) why = file->string() + " changed while it was archived";
    return why;
}

// The manifest at the start of an archive, or nothing when it has none that can be read.
std::optional<Manifest> readManifest(const fs::path& path) {
    ArchiveReader r;
    archive_read_support_filter_gzip(r.a);
    archive_read_support_format_tar(r.a);
    if (archive_read_open_filename(r.a, path.c_str(), 1 << 16) != ARCHIVE_OK) return std::nullopt;
    archive_entry* e = nullptr;
    // Only the first entry is looked at, so the cost does not grow with the archive. The size is
    // tested for both sign and limit before it is used for the buffer below.
    if (archive_read_next_header(r.a, &e) != ARCHIVE_OK || !archive_entry_pathname(e) ||
        std::string(archive_entry_pathname(e)) != kManifestName ||
        archive_entry_filetype(e) != AE_IFREG || archive_entry_size(e) < 0 ||
        size_t(archive_entry_size(e)) > kManifestMax)
        return std::nullopt;
    std::string text(size_t(archive_entry_size(e)), '\0');
    if (archive_read_data(r.a, text.data(), text.size()) != la_ssize_t(text.size()))
        return std::nullopt;
    std::string why;
    // The reason is dropped. For keepBackups() an unreadable manifest just means the archive is
    // not one of its own, and so is not deleted.
    return parseManifest(text, why);
}

// "tarvel-YYYYMMDD-HHMMSS.tar.gz", or with "-N" after the time: the names keepBackups gives.
bool backupName(const std::string& name) {
    static constexpr std::string_view kPrefix = "tarvel-", kSuffix = ".tar.gz";
    if (!name.starts_with(kPrefix) || !name.ends_with(kSuffix)) return false;
    // Prefix and suffix cannot overlap, as the prefix holds no dot, so this subtraction does not
    // wrap.
    const std::string_view mid = std::string_view(name).substr(
        kPrefix.size(), name.size() - kPrefix.size() - kSuffix.size());
    auto digits = [](std::string_view s) {
        return !s.empty() && s.find_first_not_of("0123456789") == std::string_view::npos;
    };
    // "20240131-235959" is 8 digits, a dash and 6 digits, 15 characters. The length is tested
    // first, so that the positions after it exist.
    if (mid.size() < 15 || !digits(mid.substr(0, 8)) || mid[8] != '-' || !digits(mid.substr(9, 6)))
        return false;
    const std::string_view rest = mid.substr(15);
    // Four characters cover "-2" to "-999", the numbers keepBackups() can append.
    return rest.empty() || (rest[0] == '-' && rest.size() <= 4 && digits(rest.substr(1)));
}

} // namespace

// Hashes the resolved absolute path, so the same folder reached as ".", by its full name or
// through a link has one id. A folder moved elsewhere gets a new id, and its earlier archives drop
// out of the rotation.
std::string registryId(const std::string& dir) {
    std::error_code ec;
    fs::path p = fs::absolute(dir.empty() ? fs::path(".") : fs::path(dir), ec);
    const fs::path canonical = fs::weakly_canonical(p, ec);
    if (!ec) p = canonical;
    const std::string text = p.lexically_normal().string();
    Sha256 h;
    h.add(text.data(), text.size());
    return h.hexDigest();
}

// Returns nothing on success and the reason otherwise; exceptions from the helpers are turned into
// a reason as well. `made` may be null and is filled only after the archive is committed.
std::optional<std::string> writeBackup(const std::string& dirName, const std::string& archivePath,
                                       const PasswordFn& password, Manifest* made) {
    try {
        const fs::path dir = dirName.empty() ? fs::path(".") : fs::path(dirName);
        const fs::path target(archivePath);
        const fs::path outDir = target.parent_path().empty() ? fs::path(".") : target.parent_path();
        // A backup of a half-restored registry would keep the mixture: finish it first.
        finishRestores(dir.string());
        const std::string prefix = "." + target.filename().string() + ".backup-";
        sweep(outDir, prefix);
        // The copies lie beside the archive, not in the registry folder, so the archive's folder
        // needs room for them uncompressed as well.
        TempFolder snap(outDir, prefix);

        Manifest m;
        m.created = nowUtc();
        m.registry = registryId(dir.string());
        std::vector<std::pair<std::string, std::string>> fromTo;
        // Each file keeps its permissions in the archive, and the archive is readable by no
        // one whom a file of the registry keeps out.
        std::vector<unsigned> perms(kFileCount, 0644);
        unsigned allowed = 07777;
        for (int i = 0; i < kFileCount; ++i) {
            const FileDef& def = fileDef(FileId(i));
            Entry e;
            e.name = fileName(def);
            std::error_code ec;
            // Files that are not there are listed too, so that a restore can remove ones that have
            // appeared since.
            e.present = fs::exists(dir / e.name, ec);
            struct stat st {};
            if (e.present && ::stat((dir / e.name).c_str(), &st) == 0) {
                // The owner gets read and write, execute bits go: 0440 becomes 0640.
                perms[size_t(i)] = (st.st_mode & 0666) | 0600;
                // Narrows with each file. With modes 0640 and 0644 it goes from 07777 to 07740 and
                // stays there, so others cannot read the archive, and the manifest entry gets
                // 0640.
                allowed &= (st.st_mode & 0077) | 07700;
            }
            if (e.present)
                fromTo.emplace_back((dir / e.name).string(), (snap.path() / e.name).string());
            m.files.push_back(e);
        }
        if (fromTo.empty()) return dir.string() + " holds none of the seven registry files";
        if (auto why = snapshotFiles(fromTo)) return why;
        // From here on only the copies are read, so counts, checksums and archived bytes belong to
        // the same contents even while the registry is in use.
        for (auto& e : m.files) {
            if (!e.present) continue;
            const FileDef* def = findFile(e.name.substr(0, e.name.size() - 4));
            if (auto why = countRecords(*def, snap.path(), password, e.records)) return why;
            if (auto why = hashFile(snap.path() / e.name, e.sha256, e.bytes)) return why;
        }

        AtomicFile out(target);
        out.limitMode(allowed);
        if (!out.open()) return out.error();
        // Declared after `out`, hence destroyed before it, while the descriptor it writes to still
        // exists on an early return.
        ArchiveWriter w;
        // The quickest compression: store pages shrink well at any level, and a backup on
        // the program's exit should not keep the user waiting.
        if (archive_write_add_filter_gzip(w.a) != ARCHIVE_OK ||
            archive_write_set_filter_option(w.a, "gzip", "compression-level", "1") != ARCHIVE_OK ||
            archive_write_set_format_pax_restricted(w.a) != ARCHIVE_OK ||
            archive_write_open_fd(w.a, out.fd()) != ARCHIVE_OK)
            return "cannot write " + target.string() + ": " + archiveError(w.a);
        // The manifest comes first in the archive, so sizes, counts and checksums had to be
        // gathered before the first entry is written.
        const std::string manifest = manifestText(m);
        if (auto why = addEntry(w.a, kManifestName, nullptr, &manifest, manifest.size(),
                                (allowed & 0666) | 0600))
            return "cannot write " + target.string() + ": " + *why;
        // m.files and `perms` were filled in the same FileId order, so one index serves both.
        for (size_t i = 0; i < m.files.size(); ++i) {
            const Entry& e = m.files[i];
            if (!e.present) continue;
            const fs::path p = snap.path() / e.name;
            if (auto why = addEntry(w.a, e.name, &p, nullptr, e.bytes, perms[i]))
                return "cannot write " + target.string() + ": " + *why;
        }
        // Writes the tar's end and the last compressed bytes, so it must come before commit(),
        // which syncs, closes and renames the file.
        if (archive_write_close(w.a) != ARCHIVE_OK)
            return "cannot write " + target.string() + ": " + archiveError(w.a);
        if (!out.commit()) return out.error();
        if (made) *made = m;
        return std::nullopt;
    } catch (const std::exception& e) {
        return std::string(e.what());
    }
}

namespace {

// Puts the staged files of a committed restore in place and removes the absent ones, as
// the COMMIT file in `staging` lists them; each step may already have been done.
void applyCommit(const fs::path& dir, const fs::path& staging) {
    std::ifstream in(staging / kCommitName);
    std::string word, name;
    // Pairs of words, such as "put NAME" or "remove NAME", as restoreBackup() writes them.
    while (in >> word >> name) {
        const fs::path target = dir / name;
        std::error_code ec;
        // A staged file that is gone was moved by an earlier run, so the line is skipped. If the
        // journal cannot be removed or the rename fails, the staged file stays, and
        // restoreBackup() tells the failure by that.
        if (word == "put" && fs::exists(staging / name, ec)) {
            // The restored file takes the permissions (and, where this process may give
            // them, the owner) of the file it replaces.
            struct stat st {};
            if (::stat(target.c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
                // The owner is changed before the mode, because chown() may clear set-user-ID and
                // set-group-ID bits that chmod() then puts back.
                if (::chown((staging / name).c_str(), st.st_uid, st.st_gid) != 0) {
                    // another user's file: the restored one is this user's
                }
                ::chmod((staging / name).c_str(), st.st_mode & 07777);
            }
            // The replaced file's journal or log would be rolled into the restored one.
            if (journalfiles::removeBeside(target.string()) == 0)
                fs::rename(staging / name, target, ec);
        } else if (word == "remove") {
            journalfiles::removeBeside(target.string());
            fs::remove(target, ec);
        }
    }
    // The renames must be on disk before the caller deletes the staging folder with its COMMIT
    // list; afterwards nothing could repeat them.
    syncFolder(dir);
}

// Staging folders lie inside the registry folder itself, so the final renames stay within one file
// system. finishRestores() finds them by this prefix.
constexpr const char* kRestorePrefix = ".restore-";

} // namespace

// Returns how many abandoned staging folders were found, committed or not; 0 also when the folder
// cannot be read.
size_t finishRestores(const std::string& dirName) {
    const fs::path dir = dirName.empty() ? fs::path(".") : fs::path(dirName);
    size_t found = 0;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(dir, ec)) {
        const pid_t pid = pidIn(e.path().filename().string(), kRestorePrefix);
        std::error_code sec;
        // The folder of a process still running is left to it, as that restore is not abandoned.
        if (pid <= 0 || !e.is_directory(sec) || e.is_symlink(sec) || alive(pid)) continue;
        ++found;
        // Without COMMIT nothing in `dir` had been replaced yet, so dropping the folder is enough.
        if (fs::exists(e.path() / kCommitName, sec)) applyCommit(dir, e.path());
        fs::remove_all(e.path(), sec);
    }
    return found;
}

// Changes nothing. Unlike finishRestores() it does not ask whether the process lives, so it is
// also true while another process is between its commit and the end of its restore.
bool hasUnfinishedRestore(const std::string& dirName) {
    const fs::path dir = dirName.empty() ? fs::path(".") : fs::path(dirName);
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(dir, ec)) {
        std::error_code sec;
        if (pidIn(e.path().filename().string(), kRestorePrefix) > 0 &&
            fs::exists(e.path() / kCommitName, sec))
            return true;
    }
    return false;
}

// Returns nothing on success and the reason otherwise. `restored` may be null and is set only on
// success. Apart from finishing earlier restores and adding the staging folder, the registry
// folder stays untouched until COMMIT is written.
std::optional<std::string> restoreBackup(const std::string& archivePath, const std::string& dirName,
                                         const PasswordFn& password, Manifest* restored) {
    try {
        const fs::path dir = dirName.empty() ? fs::path(".") : fs::path(dirName);
        std::error_code ec;
        fs::create_directories(dir, ec);
        if (!fs::is_directory(dir, ec)) return "cannot make the folder " + dir.string();
        // An earlier committed restore left for later would put its older files over the ones
        // restored now.
        finishRestores(dir.string());
        TempFolder staging(dir, kRestorePrefix);
        const std::string damaged = archivePath + " is damaged or no backup: ";

        // Everything read and checked before anything in `dir` is touched.
        ArchiveReader r;
        archive_read_support_filter_gzip(r.a);
        archive_read_support_format_tar(r.a);
        if (archive_read_open_filename(r.a, archivePath.c_str(), 1 << 16) != ARCHIVE_OK)
            return "cannot read " + archivePath + ": " + archiveError(r.a);
        std::optional<Manifest> m;
        // Indexed by position in m->files, not by FileId, since the manifest sets the order.
        std::vector<bool> got(kFileCount);
        archive_entry* e = nullptr;
        int rc;
        while ((rc = archive_read_next_header(r.a, &e)) == ARCHIVE_OK) {
            const std::string name = archive_entry_pathname(e) ? archive_entry_pathname(e) : "";
            if (archive_entry_filetype(e) != AE_IFREG)
                return damaged + "\"" + name + "\" is not a plain file";
            const la_int64_t size = archive_entry_size(e);
            // The first entry must be the manifest, because each later one is judged by it while
            // the archive is read once from front to back.
            if (!m) {
                if (name != kManifestName || size < 0 || size_t(size) > kManifestMax)
                    return damaged + "it does not start with its manifest";
                std::string text(size_t(size), '\0');
                if (archive_read_data(r.a, text.data(), text.size()) != la_ssize_t(text.size()))
                    return damaged + archiveError(r.a);
                std::string why;
                m = parseManifest(text, why);
                if (!m) return damaged + why;
                // A backup is never taken of a folder without registry files (writeBackup
                // refuses it): a manifest that names every file absent would only empty `dir`.
                if (std::none_of(m->files.begin(), m->files.end(),
                                 [](const Entry& f) { return f.present; }))
                    return damaged + "its manifest names none of the seven files as present";
                continue;
            }
            // Only names from the manifest reach the staging path, and parseManifest() admits just
            // the registry's own. An entry called COMMIT, or a second MANIFEST, is therefore
            // refused here.
            const auto it = std::find_if(m->files.begin(), m->files.end(),
                                         [&](const Entry& f) { return f.name == name; });
            if (it == m->files.end() || !it->present)
                return damaged + "\"" + name + "\" is not in its manifest";
            const size_t index = size_t(it - m->files.begin());
            if (got[index]) return damaged + "\"" + name + "\" is in it twice";
            got[index] = true;
            if (size < 0 || uint64_t(size) != it->bytes)
                return damaged + name + " is not of the size its manifest gives";
            // An entry stored as 0640 gives a limit of 07740, so the staged file is closed to
            // others whatever the umask allows.
            AtomicFile out(staging.path() / name);
            // A file that was private when it was backed up is private when it comes back.
            out.limitMode((unsigned(archive_entry_perm(e)) & 0077) | 07700);
            if (!out.open()) return out.error();
            Sha256 h;
            std::vector<char> buf(1 << 20);
            uint64_t done = 0;
            for (;;) {
                const la_ssize_t n = archive_read_data(r.a, buf.data(), buf.size());
                if (n < 0) return damaged + archiveError(r.a);
                if (n == 0) break;
                h.add(buf.data(), size_t(n));
                if (!out.write(std::string_view(buf.data(), size_t(n)))) return out.error();
                done += uint64_t(n);
            }
            // The length is tested before the checksum, so that a truncated file is reported as
            // such.
            if (done != it->bytes) return damaged + name + " is cut short";
            if (h.hexDigest() != it->sha256)
                return damaged + name + " does not have the checksum its manifest gives";
            if (!out.commit()) return out.error();
        }
        // The loop also stops on warnings and read errors; only a proper end of the archive counts
        // as complete.
        if (rc != ARCHIVE_EOF) return damaged + archiveError(r.a);
        // An archive with no entries gets here without a manifest, and the code below dereferences
        // it.
        if (!m) return damaged + "it holds no manifest";
        for (size_t i = 0; i < m->files.size(); ++i)
            if (m->files[i].present && !got[i])
                return damaged + m->files[i].name + " is missing from it";
        // Opening the staged files now shows a wrong password while the registry is still as it
        // was.
        for (const auto& f : m->files) {
            if (!f.present) continue;
            const FileDef* def = findFile(f.name.substr(0, f.name.size() - 4));
            int64_t count = 0;
            if (auto why = countRecords(*def, staging.path(), password, count))
                return "cannot restore " + archivePath + ": " + *why;
            if (count != f.records)
                return damaged + f.name + " holds " + std::to_string(count) + " records, " +
                       "its manifest " + std::to_string(f.records);
        }

        // Every registry file of `dir` held against other users until all are in place, as
        // the store's writers hold them.
        std::vector<int> locks;
        // Refers to the vector, so descriptors added later are covered too. Closing them releases
        // the locks on each way out.
        struct Unlock {
            std::vector<int>& fds;
            ~Unlock() {
                for (int fd : fds)
                    ::close(fd);
            }
        } unlock{locks};
        // Files the manifest calls absent are locked as well, because the commit will remove them.
        for (const auto& f : m->files) {
            const fs::path p = dir / f.name;
            const int fd = ::open(p.c_str(), O_RDONLY | O_CLOEXEC);
            if (fd < 0) continue;
            locks.push_back(fd);
            // A folder of that name cannot be replaced by a file: found now, not after some
            // files are already in place.
            struct stat st {};
            if (::fstat(fd, &st) == 0 && !S_ISREG(st.st_mode))
                return "cannot restore into " + dir.string() + ": " + f.name +
                       " there is not a file";
            // Gives up at once instead of waiting for another user; locks already taken are
            // released by `unlock`.
            if (::flock(fd, LOCK_EX | LOCK_NB) != 0)
                return "cannot restore into " + dir.string() + ": " + f.name +
                       " is in use (File Is Already Locked (32))";
        }
        // Committed: from here on a kill is finished by the next finishRestores().
        std::string commit;
        for (const auto& f : m->files)
            commit += std::string(f.present ? "put " : "remove ") + f.name + "\n";
        if (auto why = writeFileAtomically(staging.path() / kCommitName, commit))
            return "cannot restore into " + dir.string() + ": " + *why;
        syncFolder(staging.path());
        applyCommit(dir, staging.path());
        // applyCommit() reports nothing itself, so a file still in staging is the sign that its
        // move failed.
        for (const auto& f : m->files)
            if (f.present && fs::exists(staging.path() / f.name, ec))
                return "cannot restore into " + dir.string() + ": " + f.name +
                       " could not be put in place";
        if (restored) *restored = *m;
        return std::nullopt;
    } catch (const std::exception& e) {
        return std::string(e.what());
    }
}

// Writes a new archive into `folder`, then deletes the oldest of this registry beyond `keep`. A
// negative `keep` deletes nothing.
std::optional<std::string> keepBackups(const std::string& dir, const std::string& folder, int keep,
                                       const PasswordFn& password) {
    std::error_code ec;
    fs::create_directories(folder, ec);
    if (!fs::is_directory(folder, ec)) return "cannot make the folder " + folder;
    // File names carry local time, the manifest UTC. Local time can jump back, so the age below is
    // taken from the files and not from their names.
    const std::time_t t = std::time(nullptr);
    std::tm tm{};
    localtime_r(&t, &tm);
    char stamp[64];
    std::strftime(stamp, sizeof stamp, "tarvel-%Y%m%d-%H%M%S", &tm);
    // A second backup within the same second gets a number of its own.
    fs::path name = fs::path(folder) / (std::string(stamp) + ".tar.gz");
    for (int k = 2; fs::exists(name, ec) && k < 1000; ++k)
        name = fs::path(folder) / (std::string(stamp) + "-" + std::to_string(k) + ".tar.gz");
    // Old archives are touched only once the new one is complete, so a failed backup costs none of
    // them.
    if (auto why = writeBackup(dir, name.string(), password)) return why;
    // The backups of this registry: of the name given above, their manifest naming it.
    const std::string mine = registryId(dir);
    std::vector<fs::path> all;
    for (const auto& e : fs::directory_iterator(folder, ec)) {
        const std::string n = e.path().filename().string();
        std::error_code sec;
        // The cheap test of the name comes first, so unrelated files are not opened. Several
        // registries may share the folder, which is why the manifest's id has to match too.
        if (!backupName(n) || !e.is_regular_file(sec) || e.is_symlink(sec)) continue;
        const std::optional<Manifest> m = readManifest(e.path());
        if (m && m->registry == mine) all.push_back(e.path());
    }
    // Oldest first: by the time written, then by name.
    std::vector<std::pair<fs::file_time_type, fs::path>> byAge;
    for (const auto& p : all)
        byAge.emplace_back(fs::last_write_time(p, ec), p);
    std::sort(byAge.begin(), byAge.end());
    // With five archives and `keep` 3, i = 0 and 1 pass (3 and 4 are below 5) and i = 2 stops, so
    // the two oldest go. The new archive counts among them, so 0 would delete it as well.
    for (size_t i = 0; keep >= 0 && i + size_t(keep) < byAge.size(); ++i)
        fs::remove(byAge[i].second, ec);
    return std::nullopt;
}

// A setting that is missing, empty or 0 turns the backup off, which counts as success.
std::optional<std::string> backupOnExit(const std::string& configDir, const std::string& dir,
                                        const PasswordFn& password) {
    const std::optional<std::string> n = readSetting(configDir, "Backups");
    if (!n || n->empty()) return std::nullopt;
    // The length and digit tests come before stoi(), which could otherwise throw. "1000" passes,
    // "1001" and "-1" do not.
    if (n->size() > 4 || n->find_first_not_of("0123456789") != std::string::npos ||
        std::stoi(*n) > 1000)
        return "Backups=" + *n + " in " + settingsFolder(configDir) +
               "/tarvel.conf is no whole number from 0 to 1000";
    const int keep = std::stoi(*n);
    // Must return here, since keepBackups() with 0 would write an archive and then delete it with
    // the rest.
    if (keep == 0) return std::nullopt;
    std::string folder = readSetting(configDir, "BackupFolder").value_or("");
    if (folder.empty()) folder = (fs::path(dir.empty() ? "." : dir) / "backups").string();
    return keepBackups(dir, folder, keep, password);
}

} // namespace tarvel::backup
