#include "tool.h"

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include <algorithm>
#include <chrono>
#include <csignal>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "records/backup.h"
#include "records/journalfiles.h"
#include "records/settings.h"

namespace tarvel::datatool {

std::string Context::password(const FileDef& def) {
    if (!def.ownerPassword) return {};
    if (!password_) {
        OwnerPasswordSetting s = readOwnerPasswordSetting(configDir_);
        if (s.refused()) throw Refusal(s.message());
        password_ = std::move(s.password);
    }
    return *password_;
}

const std::string* Args::option(std::string_view name) const {
    for (const auto& [k, v] : options)
        if (k == name) return &v;
    return nullptr;
}

bool Args::flag(std::string_view name) const {
    for (const auto& f : flags)
        if (f == name) return true;
    return false;
}

Args parseArgs(const std::vector<std::string>& args,
               std::initializer_list<std::string_view> withValue, size_t minPositional,
               size_t maxPositional, std::initializer_list<std::string_view> flags) {
    Args out;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (a.size() > 2 && a.starts_with("--")) {
            std::string name = a.substr(2), value;
            bool hasValue = false;
            if (const size_t eq = name.find('='); eq != std::string::npos) {
                value = name.substr(eq + 1);
                name.resize(eq);
                hasValue = true;
            }
            bool isFlag = false;
            for (auto f : flags)
                isFlag = isFlag || f == name;
            if (isFlag) {
                if (hasValue) throw UsageError("--" + name + " takes no value");
                if (out.flag(name)) throw UsageError("--" + name + " given twice");
                out.flags.push_back(std::move(name));
                continue;
            }
            bool known = false;
            for (auto w : withValue)
                known = known || w == name;
            if (!known) throw UsageError("unknown option --" + name);
            if (!hasValue) {
                if (i + 1 >= args.size()) throw UsageError("--" + name + " needs a value");
                value = args[++i];
            }
            if (out.option(name)) throw UsageError("--" + name + " given twice");
            out.options.emplace_back(std::move(name), std::move(value));
        } else {
            out.positional.push_back(a);
        }
    }
    if (out.positional.size() < minPositional) throw UsageError("too few arguments");
    if (out.positional.size() > maxPositional)
        throw UsageError("unexpected argument \"" + out.positional[maxPositional] + "\"");
    return out;
}

std::optional<textio::Format> formatOption(const Args& args) {
    const std::string* f = args.option("format");
    if (!f) return std::nullopt;
    if (*f == "csv") return textio::Format::Csv;
    if (*f == "json") return textio::Format::Json;
    throw UsageError("--format takes csv or json");
}

int64_t parseCount(const std::string& text, std::string_view name, int64_t lo, int64_t hi) {
    int64_t v = 0;
    bool ok = !text.empty() && text.size() <= 18;
    for (char c : text) {
        if (c < '0' || c > '9') ok = false;
        if (ok) v = v * 10 + (c - '0');
    }
    if (!ok || v < lo || v > hi)
        throw UsageError(std::string(name) + " takes a whole number from " + std::to_string(lo) +
                         " to " + std::to_string(hi));
    return v;
}

const FileDef& fileByLabel(const std::string& label) {
    if (const FileDef* f = findFile(label)) return *f;
    throw UsageError("\"" + label +
                     "\" is not a file label (PORODA, ISPYT, VYSTAV, KLASS, OCENKA, OKRAS, DOGS)");
}

std::string describe(const ErrorState& err) {
    std::string s = err.text + " (" + std::to_string(err.code) + ")";
    if (err.code == kFileSystem && !err.lowText.empty())
        s += ": " + err.lowText + " (" + std::to_string(err.lowCode) + ")";
    return s;
}

// ---- Progress ------------------------------------------------------------------------------

Progress::Progress(std::string what) : what_(std::move(what)), enabled_(::isatty(2) == 1) {}

Progress::~Progress() {
    if (shown_) std::fputc('\n', stderr);
}

void Progress::step(uint64_t done) {
    if (!enabled_ || done == 0 || done % 100000 != 0) return;
    std::fprintf(stderr, "\r%s: %llu records", what_.c_str(),
                 static_cast<unsigned long long>(done));
    std::fflush(stderr);
    shown_ = true;
}

// ---- StagedFile ----------------------------------------------------------------------------

void makeFolder(const std::filesystem::path& dir) {
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    if (ec) throw Refusal("cannot make the folder " + dir.string() + ": " + ec.message());
    if (!std::filesystem::is_directory(dir, ec)) throw Refusal(dir.string() + " is not a folder");
}

void refuseDataFileOutput(const std::string& path) {
    const std::string name = std::filesystem::path(path).filename().string();
    if (isDataFileName(name))
        throw Refusal(path + ": " + name +
                      " is the name of a registry data file, which the output would replace; "
                      "choose another name");
}

namespace {

void syncFolder(const std::filesystem::path& dir) {
    const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    ::fsync(fd);
    ::close(fd);
}

// The new file takes the permissions (and, where this process may give them, the owner and
// group) of the file it replaces: a registry that its owner made private stays private.
void keepAttributes(const std::filesystem::path& old, const std::filesystem::path& staged) {
    struct stat st {};
    if (::stat(old.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return;
    if (::chown(staged.c_str(), st.st_uid, st.st_gid) != 0) {
        // Another user's file: the new one is this user's, with the same permissions.
    }
    ::chmod(staged.c_str(), st.st_mode & 07777);
}

// The journal or log an earlier file at `target` left (an interrupted write): the next open
// would roll it into the new file, which must not meet it.
void removeJournals(const std::filesystem::path& target) {
    std::string name;
    if (const int e = journalfiles::removeBeside(target.string(), &name); e != 0)
        throw Refusal("cannot put " + target.string() + " in place: " + name +
                      " cannot be removed: " + std::strerror(e));
}

} // namespace

StagedFile::StagedFile(const FileDef& def, const std::filesystem::path& dir, std::string password,
                       std::string_view purpose)
    : def_(def), dir_(dir), password_(std::move(password)) {
    std::string name = ".";
    name.append(def_.label)
        .append(".")
        .append(purpose)
        .append("-")
        .append(std::to_string(::getpid()))
        .append("-XXXXXX");
    std::string tmpl = (dir_ / name).string();
    if (!::mkdtemp(tmpl.data()))
        throw Refusal("cannot make a temporary folder in " + dir_.string() + ": " +
                      std::strerror(errno));
    tmpDir_ = tmpl;
    auto fail = [&](const std::string& why) {
        file_.reset();
        if (lockFd_ >= 0) ::close(lockFd_);
        lockFd_ = -1;
        std::error_code ec;
        std::filesystem::remove_all(tmpDir_, ec);
        tmpDir_.clear();
        throw Refusal("cannot make a new " + std::string(def_.label) + " file: " + why);
    };
    lockFd_ = ::open((tmpDir_ / ".lock").c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (lockFd_ < 0 || ::flock(lockFd_, LOCK_EX | LOCK_NB) != 0) fail(std::strerror(errno));
    file_ = std::make_unique<StoreFile>(def_.id, err_, tmpDir_.string());
    if (file_->create(password_) != kOk || file_->open(kModeExclusive, password_) != kOk ||
        file_->beginBulk() != kOk)
        fail(describe(err_));
    bulk_ = true;
}

StagedFile::~StagedFile() {
    if (file_) {
        if (bulk_) file_->rollbackBulk();
        file_->close();
    }
    file_.reset();
    if (!tmpDir_.empty()) {
        std::error_code ec;
        std::filesystem::remove_all(tmpDir_, ec);
    }
    if (lockFd_ >= 0) ::close(lockFd_);
}

void StagedFile::insert(std::span<const uint8_t> rec) {
    if (file_->insert(rec) != kOk) throw Refusal(describe(err_));
}

void StagedFile::commit() {
    bulk_ = false;
    if (file_->commitBulk() != kOk)
        throw Refusal("cannot finish the new " + std::string(def_.label) +
                      " file: " + describe(err_));
    file_->close();
}

void StagedFile::install(bool replace) {
    const std::filesystem::path staged = tmpDir_ / (std::string(def_.label) + ".TPS");
    const std::filesystem::path target = dir_ / (std::string(def_.label) + ".TPS");
    // Twice at most: a file that appears between the look and the link is then replaced
    // like any other existing file.
    for (int attempt = 0; attempt < 2; ++attempt) {
        if (::access(target.c_str(), F_OK) == 0) {
            if (!replace) throw Refusal(target.string() + " exists already");
            // Held open exclusively until the rename, so that nobody reads it half-replaced
            // and a file in use by the program is refused.
            ErrorState err;
            StoreFile old(def_.id, err, dir_.string());
            if (old.open(kModeExclusive, password_) != kOk)
                throw Refusal("cannot replace " + target.string() + ": " + describe(err));
            keepAttributes(target, staged);
            removeJournals(target);
            if (::rename(staged.c_str(), target.c_str()) != 0)
                throw Refusal("cannot replace " + target.string() + ": " + std::strerror(errno));
            old.close();
            syncFolder(dir_);
            return;
        }
        removeJournals(target);
        if (::link(staged.c_str(), target.c_str()) == 0) {
            ::unlink(staged.c_str());
            syncFolder(dir_);
            return;
        }
        if (errno != EEXIST)
            throw Refusal("cannot write " + target.string() + ": " + std::strerror(errno));
    }
    throw Refusal("cannot write " + target.string() + ": it keeps changing");
}

void StagedFile::installOverHeld() {
    const std::filesystem::path staged = tmpDir_ / (std::string(def_.label) + ".TPS");
    const std::filesystem::path target = dir_ / (std::string(def_.label) + ".TPS");
    keepAttributes(target, staged);
    removeJournals(target);
    if (::rename(staged.c_str(), target.c_str()) != 0)
        throw Refusal("cannot replace " + target.string() + ": " + std::strerror(errno));
    syncFolder(dir_);
}

// ---- staging folders left behind -------------------------------------------------------------

namespace {

// The six characters that mkdtemp puts at the end of a name.
bool tempSuffix(std::string_view s) {
    if (s.size() != 6) return false;
    for (char c : s)
        if (!std::isalnum(static_cast<unsigned char>(c))) return false;
    return true;
}

// A staging folder's name: ".LABEL.PURPOSE-PID-XXXXXX" for one of the seven labels and the
// purposes of import, demo and rebuild, or ".LABEL.PURPOSE-XXXXXX" of the older form (`pid`
// is then 0). Any other name is not ours: a folder the user named ".DOGS.old-copy" is
// neither listed nor removed.
bool stagingName(const std::string& name, pid_t& pid) {
    for (int i = 0; i < kFileCount; ++i) {
        const std::string label = "." + std::string(fileDef(FileId(i)).label) + ".";
        if (!name.starts_with(label)) continue;
        for (std::string_view purpose : {"import-", "demo-", "rebuild-"}) {
            const std::string prefix = label + std::string(purpose);
            if (!name.starts_with(prefix)) continue;
            const std::string_view rest = std::string_view(name).substr(prefix.size());
            pid = 0;
            if (tempSuffix(rest)) return true;
            const size_t dash = rest.find('-');
            if (dash == std::string_view::npos || dash == 0 || dash >= 10 ||
                rest.substr(0, dash).find_first_not_of("0123456789") != std::string_view::npos ||
                !tempSuffix(rest.substr(dash + 1)))
                return false;
            pid = pid_t(std::stol(std::string(rest.substr(0, dash))));
            return true;
        }
        return false;
    }
    return false;
}

// Older than this, a staging folder of the older form (no lock, no process number) counts
// as left behind: no import, demo or rebuild runs that long.
constexpr auto kOldFormAge = std::chrono::hours(6);

bool alive(pid_t pid) {
    return ::kill(pid, 0) == 0 || errno == EPERM;
}

// A folder is left behind when nobody holds its lock and the process named in it is gone.
// (A free lock alone is not enough: its process may be about to take it.) Without a lock
// file, of the older form, a folder counts as left behind when it is old.
bool isStale(const std::filesystem::path& folder, pid_t pid, int* heldLock) {
    const int fd = ::open((folder / ".lock").c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW);
    if (fd >= 0) {
        if (::flock(fd, LOCK_EX | LOCK_NB) != 0 || (pid > 0 && alive(pid))) {
            ::close(fd);
            return false;
        }
        if (heldLock)
            *heldLock = fd;
        else
            ::close(fd);
        return true;
    }
    if (pid > 0) return !alive(pid);
    struct stat st {};
    if (::lstat(folder.c_str(), &st) != 0) return false;
    const auto age =
        std::chrono::system_clock::now() - std::chrono::system_clock::from_time_t(st.st_mtime);
    return age > kOldFormAge;
}

} // namespace

std::vector<StagingFolder> findStaging(const std::filesystem::path& dir) {
    std::vector<StagingFolder> out;
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator(dir, ec)) {
        pid_t pid = 0;
        if (!stagingName(e.path().filename().string(), pid)) continue;
        std::error_code sec;
        if (!e.is_directory(sec) || e.is_symlink(sec)) continue;
        out.push_back({e.path(), isStale(e.path(), pid, nullptr)});
    }
    std::sort(out.begin(), out.end(),
              [](const StagingFolder& a, const StagingFolder& b) { return a.path < b.path; });
    return out;
}

size_t sweepStaging(const std::filesystem::path& dir) {
    backup::finishRestores(dir.string());
    size_t removed = 0;
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator(dir, ec)) {
        pid_t pid = 0;
        if (!stagingName(e.path().filename().string(), pid)) continue;
        std::error_code sec;
        if (!e.is_directory(sec) || e.is_symlink(sec)) continue;
        // The lock is held while the folder goes, so that no process can take it up meanwhile.
        int held = -1;
        if (!isStale(e.path(), pid, &held)) continue;
        std::filesystem::remove_all(e.path(), sec);
        if (held >= 0) ::close(held);
        if (!sec) ++removed;
    }
    return removed;
}

} // namespace tarvel::datatool
