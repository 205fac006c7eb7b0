#include "records/settings.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <sstream>
#include <string_view>

#include "records/codec.h"

namespace tarvel {

namespace {

constexpr std::string_view kPasswordKey = "OwnerPassword";
constexpr std::string_view kBom = "\xEF\xBB\xBF";

// Creates every missing folder of `path`, each readable by its owner only.
void makeFolders(const std::string& path) {
    for (size_t slash = path.find('/', 1);; slash = path.find('/', slash + 1)) {
        const std::string part = path.substr(0, slash);
        if (!part.empty() && ::mkdir(part.c_str(), 0700) == 0) ::chmod(part.c_str(), 0700);
        if (slash == std::string::npos) break;
    }
}

// Writes a new settings file holding the default value; never replaces an existing one.
void createDefault(const std::string& folder, const std::string& file) {
    makeFolders(folder);
    const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) return;
    ::fchmod(fd, 0600); // the umask may have taken away the owner's bits
    const std::string content = std::string(kPasswordKey) + "=" + kDefaultOwnerPassword + "\n";
    size_t done = 0;
    while (done < content.size()) {
        const ssize_t n = ::write(fd, content.data() + done, content.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        done += size_t(n);
    }
    ::close(fd);
}

std::string_view trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t'))
        s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r'))
        s.remove_suffix(1);
    return s;
}

bool sameKey(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
        if (lower(a[i]) != lower(b[i])) return false;
    }
    return true;
}

// Characters (UTF-8 sequences) before byte `offset` of a text that is valid up to there.
size_t charactersBefore(std::string_view utf8, size_t offset) {
    size_t n = 0;
    for (size_t i = 0; i < offset && i < utf8.size(); ++i)
        if ((uint8_t(utf8[i]) & 0xC0) != 0x80) ++n;
    return n;
}

// Takes the value of the password line into `s`: the password, or the reason it is refused.
void takeValue(std::string_view value, OwnerPasswordSetting& s) {
    value = trim(value);
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
        value.back() == value.front())
        value = value.substr(1, value.size() - 2);
    codec::EncodeError err;
    if (std::optional<std::string> cp = codec::utf8ToCp1251(value, &err)) {
        s.password = std::move(*cp);
        return;
    }
    // The offending character is part of the password: only its place is named. Each text is
    // one format, so that the program holds it whole.
    char reason[128];
    std::snprintf(reason, sizeof reason,
                  err.ch == 0 ? "the value of OwnerPassword is not valid UTF-8 (at character %zu)"
                              : "the value of OwnerPassword has a character that Windows-1251 "
                                "cannot hold (character %zu)",
                  charactersBefore(value, err.offset) + 1);
    s.reason = reason;
}

} // namespace

std::string settingsFolder(const std::string& configDir) {
    return configDir + "/tarvel";
}

std::string OwnerPasswordSetting::message() const {
    std::string m = file;
    if (line > 0) m += ", line " + std::to_string(line);
    return m + ": " + reason;
}

OwnerPasswordSetting readOwnerPasswordSetting(const std::string& configDir) {
    OwnerPasswordSetting s;
    const std::string folder = settingsFolder(configDir);
    s.file = folder + "/tarvel.conf";
    struct stat st;
    const bool present = ::stat(s.file.c_str(), &st) == 0;
    if (!present && errno == ENOENT) {
        createDefault(folder, s.file);
        s.password = *codec::utf8ToCp1251(kDefaultOwnerPassword);
        return s;
    }
    if (present && S_ISDIR(st.st_mode)) {
        s.reason = "the settings file cannot be read: it is a folder";
        return s;
    }
    std::ifstream in(s.file, std::ios::binary);
    const int openError = errno;
    std::string content;
    if (in) content.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    if (!in.is_open() || in.bad()) {
        s.reason = std::string("the settings file cannot be read: ") +
                   std::strerror(in.is_open() ? EIO : openError);
        return s;
    }
    // A file saved as UTF-16 (as some editors and shells of another system write text)
    // holds no line that reads as the key: refused, never taken for a file without it.
    if (content.starts_with("\xFF\xFE") || content.starts_with("\xFE\xFF")) {
        s.line = 1;
        s.reason = "the settings file is in UTF-16; it must be saved as UTF-8";
        return s;
    }
    if (const size_t nul = content.find('\0'); nul != std::string::npos) {
        s.line = 1 + int(std::count(content.begin(), content.begin() + std::ptrdiff_t(nul), '\n'));
        s.reason = "the settings file holds a NUL byte: it is not text (it must be saved as UTF-8)";
        return s;
    }
    std::istringstream text(content);
    std::string line;
    for (int number = 1; std::getline(text, line); ++number) {
        std::string_view l = line;
        if (number == 1 && l.starts_with(kBom)) l.remove_prefix(kBom.size());
        const size_t eq = l.find('=');
        const std::string_view head = trim(l);
        if (head.empty() || head.front() == ';' || head.front() == '#' || head.front() == '[' ||
            eq == std::string_view::npos)
            continue;
        if (!sameKey(trim(l.substr(0, eq)), kPasswordKey)) continue;
        s.line = number;
        takeValue(l.substr(eq + 1), s);
        return s;
    }
    s.password = *codec::utf8ToCp1251(kDefaultOwnerPassword);
    return s;
}

std::string ownerPasswordOrStop(const std::string& configDir, WarningSink& warnings) {
    OwnerPasswordSetting s = readOwnerPasswordSetting(configDir);
    if (!s.refused()) return std::move(s.password);
    ErrorState err;
    err.set(kBadPassword);
    err.text = (s.line > 0 ? "line " + std::to_string(s.line) + ": " : std::string()) + s.reason;
    warnings.showWarning(err, 30, s.file);
    warnings.stop("Disk Error");
    std::abort(); // stop() does not return
}

void moveOldPlacements(const std::string& configDir) {
    namespace fs = std::filesystem;
    const fs::path old = fs::path(configDir) / "tolmar.INI";
    const fs::path now = fs::path(settingsFolder(configDir)) / "tolmar.INI";
    std::error_code ec;
    if (!fs::is_regular_file(old, ec) || fs::exists(fs::symlink_status(now, ec))) return;
    makeFolders(settingsFolder(configDir));
    fs::rename(old, now, ec);
    if (!ec) return;
    // Another file system under the settings folder: a copy, and the old file goes only when
    // the copy is whole.
    if (fs::copy_file(old, now, ec) && !ec)
        fs::remove(old, ec);
    else
        fs::remove(now, ec);
}

std::optional<std::string> readSetting(const std::string& configDir, std::string_view key) {
    std::ifstream in(settingsFolder(configDir) + "/tarvel.conf", std::ios::binary);
    if (!in) return std::nullopt;
    std::string line;
    for (int number = 1; std::getline(in, line); ++number) {
        std::string_view l = line;
        if (!l.empty() && l.back() == '\r') l.remove_suffix(1);
        if (number == 1 && l.starts_with(kBom)) l.remove_prefix(kBom.size());
        const size_t eq = l.find('=');
        const std::string_view head = trim(l);
        if (head.empty() || head.front() == ';' || head.front() == '#' || head.front() == '[' ||
            eq == std::string_view::npos)
            continue;
        if (!sameKey(trim(l.substr(0, eq)), key)) continue;
        std::string_view value = trim(l.substr(eq + 1));
        if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
            value.back() == value.front())
            value = value.substr(1, value.size() - 2);
        return std::string(value);
    }
    return std::nullopt;
}

} // namespace tarvel
