// What the subcommands of the data tool share: their signature, the two ways they fail (a
// usage error, exit code 2; a refused input or a failed operation, exit code 1), the owner
// password, error texts, the progress line, and the staging of a new data file.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

#include "records/error.h"
#include "records/layout.h"
#include "records/store.h"
#include "records/textio.h"

namespace tarvel::analysis {
class Registry;
}

namespace tarvel::datatool {

constexpr int kExitOk = 0;
constexpr int kExitRefused = 1;
constexpr int kExitUsage = 2;

// Thrown for a command line that cannot be run (exit code 2).
struct UsageError : std::runtime_error {
    using std::runtime_error::runtime_error;
};
// Thrown for a refused input or a failed operation (exit code 1).
struct Refusal : std::runtime_error {
    using std::runtime_error::runtime_error;
};

class Context {
public:
    explicit Context(std::string configDir) : configDir_(std::move(configDir)) {}
    // The owner password for `def` (empty for every file but DOGS). Read from the user's
    // settings on first use; never printed.
    std::string password(const FileDef& def);

private:
    std::string configDir_;
    std::optional<std::string> password_;
};

// A subcommand: its arguments after the subcommand's name. Returns the exit code.
using CommandFn = int (*)(Context&, const std::vector<std::string>&);

int runDemo(Context& ctx, const std::vector<std::string>& args);
int runExport(Context& ctx, const std::vector<std::string>& args);
int runImport(Context& ctx, const std::vector<std::string>& args);
int runCheck(Context& ctx, const std::vector<std::string>& args);
int runRebuild(Context& ctx, const std::vector<std::string>& args);
int runPedigree(Context& ctx, const std::vector<std::string>& args);
int runBackup(Context& ctx, const std::vector<std::string>& args);
int runRestore(Context& ctx, const std::vector<std::string>& args);
int runCoi(Context& ctx, const std::vector<std::string>& args);
int runMating(Context& ctx, const std::vector<std::string>& args);
int runFind(Context& ctx, const std::vector<std::string>& args);
int runProgeny(Context& ctx, const std::vector<std::string>& args);

// check's pedigree findings (loops, parents of the wrong sex, born too late, own parent, of
// another breed), with counts and the first cases, on standard output.
void printPedigreeFindings(const analysis::Registry& reg);

// The arguments of one subcommand: positional words and "--name value" options. Refuses
// (UsageError) an option not in `withValue`, an option without its value, an option given
// twice, or a number of positional words outside [minPositional, maxPositional].
// "--name" options in `flags` take no value.
struct Args {
    std::vector<std::string> positional;
    std::vector<std::pair<std::string, std::string>> options;
    std::vector<std::string> flags;
    const std::string* option(std::string_view name) const;
    bool flag(std::string_view name) const;
};
Args parseArgs(const std::vector<std::string>& args,
               std::initializer_list<std::string_view> withValue, size_t minPositional,
               size_t maxPositional, std::initializer_list<std::string_view> flags = {});
// A whole number within [lo, hi] given as `name` (an option "--dogs" or a positional
// argument "DOG_ID", as the usage text names it), or UsageError.
int64_t parseCount(const std::string& text, std::string_view name, int64_t lo, int64_t hi);
// The table format asked for by "--format csv|json", none when not given, or UsageError.
std::optional<textio::Format> formatOption(const Args& args);

// One of the seven labels, exactly; UsageError otherwise.
const FileDef& fileByLabel(const std::string& label);

// "File Is Already Locked (32)"; for code 90 also the engine's message and code.
std::string describe(const ErrorState& err);

// A line on standard error every 100,000 records while a long operation runs, shown only
// when standard error is a terminal.
class Progress {
public:
    explicit Progress(std::string what);
    ~Progress();
    void step(uint64_t done);

private:
    std::string what_;
    bool enabled_;
    bool shown_ = false;
};

// A new data file built in a fresh temporary folder inside `dir`
// (".LABEL.<purpose>-<pid>-XXXXXX"), bulk-loaded, then put in place with install(). Until
// installed, nothing outside the temporary folder is touched, and the folder is removed
// when the object goes away. While the object lives it holds a lock on the file ".lock"
// inside the folder, so that a folder whose process was killed can be told from one in use
// (sweepStaging). commit() is the one place where every new file of import, demo and
// rebuild has all its records and keys and is not yet in place.
class StagedFile {
public:
    StagedFile(const FileDef& def, const std::filesystem::path& dir, std::string password,
               std::string_view purpose);
    ~StagedFile();
    StagedFile(const StagedFile&) = delete;
    StagedFile& operator=(const StagedFile&) = delete;

    StoreFile& file() { return *file_; }
    const std::filesystem::path& folder() const { return tmpDir_; }
    // Refusal with the store's error on failure.
    void insert(std::span<const uint8_t> rec);
    // Builds the keys and closes the file. Refusal on failure.
    void commit();
    // Puts the file in place as DIR/LABEL.TPS. With `replace`, an existing file is first
    // opened exclusively (refused when in use or unreadable) and replaced in one rename;
    // without, an existing file is refused.
    void install(bool replace);
    // Replaces DIR/LABEL.TPS, which the caller holds locked against every other user.
    void installOverHeld();

private:
    const FileDef& def_;
    std::filesystem::path dir_;
    std::filesystem::path tmpDir_;
    std::string password_;
    ErrorState err_;
    std::unique_ptr<StoreFile> file_;
    int lockFd_ = -1;
    bool bulk_ = false;
};

// The staging folders of the seven labels in `dir` (".LABEL.<purpose>-..."), and whether
// the process that made each is gone.
struct StagingFolder {
    std::filesystem::path path;
    bool stale;
};
std::vector<StagingFolder> findStaging(const std::filesystem::path& dir);
// Removes the staging folders of `dir` whose process is gone (killed imports, demos and
// rebuilds) and finishes a restore that a killed process had committed; returns how many
// staging folders it removed.
size_t sweepStaging(const std::filesystem::path& dir);

// Refuses (Refusal) an output file named as a registry's data file (DOGS.TPS and the
// others, in any case): the output would replace that data file whole.
void refuseDataFileOutput(const std::string& path);

// Makes `dir` and its missing parents; Refusal on failure.
void makeFolder(const std::filesystem::path& dir);

} // namespace tarvel::datatool
