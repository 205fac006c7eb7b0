#include "records/settings.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <optional>
#include <string_view>

#include "records/codec.h"

namespace tarvel {

namespace {

constexpr std::string_view kPasswordKey = "OwnerPassword=";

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
    const std::string content = std::string(kPasswordKey) + kDefaultOwnerPassword + "\n";
    size_t done = 0;
    while (done < content.size()) {
        const ssize_t n = ::write(fd, content.data() + done, content.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        done += size_t(n);
    }
    ::close(fd);
}

// The UTF-8 value of the password line; nothing when the file is missing.
std::optional<std::string> readValue(const std::string& file, bool& missing) {
    struct stat st;
    missing = ::stat(file.c_str(), &st) != 0 && errno == ENOENT;
    std::ifstream in(file, std::ios::binary);
    if (!in.is_open()) return std::nullopt;
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.starts_with(kPasswordKey)) return line.substr(kPasswordKey.size());
    }
    return std::nullopt;
}

} // namespace

std::string readOwnerPassword(const std::string& configDir) {
    const std::string folder = configDir + "/tarvel";
    const std::string file = folder + "/tarvel.conf";
    bool missing = false;
    std::optional<std::string> value = readValue(file, missing);
    if (missing) createDefault(folder, file);
    const std::string utf8 = value ? *value : std::string(kDefaultOwnerPassword);
    return codec::utf8ToCp1251(utf8).value_or(std::string());
}

} // namespace tarvel
