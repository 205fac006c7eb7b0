// Linked into every test program: before main() runs, the program makes sure that HOME and the
// XDG folders point into a private folder, so that no test can read or write the user's own
// settings (tolmar.INI, tarvel/tarvel.conf) even when it is started by hand. Under CTest every
// test already has its home (tests/CMakeLists.txt), named in TARVEL_TEST_HOME; anywhere else
// a fresh folder is made in the temporary folder and removed when the program ends.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

const char* const kFolders[][2] = {
    {"XDG_CONFIG_HOME", "/.config"},     {"XDG_RUNTIME_DIR", "/runtime"},
    {"XDG_CACHE_HOME", "/.cache"},       {"XDG_DATA_HOME", "/.local/share"},
    {"XDG_STATE_HOME", "/.local/state"},
};

std::string g_made;
pid_t g_maker = 0;

void removeMade() {
    // Only the process that made it: a forked child that ends must not take it away.
    if (g_made.empty() || ::getpid() != g_maker) return;
    std::error_code ec;
    std::filesystem::remove_all(g_made, ec);
}

bool underItsOwnHome() {
    const char* home = std::getenv("HOME");
    const char* given = std::getenv("TARVEL_TEST_HOME");
    if (!home || !given || std::string(home) != given) return false;
    for (const auto& f : kFolders) {
        const char* v = std::getenv(f[0]);
        if (!v || std::string(v) != std::string(given) + f[1]) return false;
    }
    return true;
}

const bool g_privateHome = [] {
    if (underItsOwnHome()) return true;
    std::string tmpl =
        (std::filesystem::temp_directory_path() / "tarvel-test-home-XXXXXX").string();
    if (!::mkdtemp(tmpl.data())) {
        // Better no test at all than one that might touch the user's files.
        std::perror("private test home");
        std::_Exit(2);
    }
    g_made = tmpl;
    g_maker = ::getpid();
    std::atexit(removeMade);
    ::setenv("HOME", tmpl.c_str(), 1);
    ::setenv("TARVEL_TEST_HOME", tmpl.c_str(), 1);
    for (const auto& f : kFolders) {
        const std::string dir = tmpl + f[1];
        std::error_code ec;
        std::filesystem::create_directories(dir, ec);
        ::chmod(dir.c_str(), 0700);
        ::setenv(f[0], dir.c_str(), 1);
    }
    return true;
}();

} // namespace
