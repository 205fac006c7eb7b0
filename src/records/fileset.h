// The files of one session: one open instance and one record buffer per data file, the
// seven use counters and the error state they share. Two FileSets share nothing.
#pragma once

#include <array>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "records/error.h"
#include "records/records.h"
#include "records/store.h"

namespace tarvel {

// What the open procedure needs from the warnings catalogue. showWarning builds the error
// text E from `err` and returns the answer of the box; kinds that stop the program do not
// return.
class WarningSink {
public:
    virtual ~WarningSink() = default;
    virtual int showWarning(const ErrorState& err, int kind, std::string_view t1 = {},
                            std::string_view t2 = {}) = 0;
    // The program stop: a final "Halt" box with `text`, then the process ends (exit code
    // 0). Does not return.
    [[noreturn]] virtual void stop(std::string_view text) = 0;
    // A message of the program's own outside the catalogue (a page that did not print):
    // `caption` and `text` (UTF-8) with an exclamation icon and OK, through the same
    // presenter as every warning.
    virtual void showMessage(std::string_view caption, std::string_view text) = 0;
};

class FileSet {
public:
    // `directory` empty means the working directory; `ownerPassword` is the DOGS password.
    explicit FileSet(std::string directory = {}, std::string ownerPassword = {});
    ~FileSet();
    FileSet(const FileSet&) = delete;
    FileSet& operator=(const FileSet&) = delete;

    StoreFile& file(FileId id) { return *files_[size_t(id)]; }
    std::span<uint8_t> buffer(FileId id);
    int32_t& counter(FileId id) { return counters_[size_t(id)]; }
    ErrorState& error() { return error_; }
    const std::string& ownerPassword() const { return password_; }
    const std::string& directory() const { return dir_; }
    // Every record buffer cleared.
    void clearBuffers();

    // One record buffer per file.
    PorodaRec poroda;
    IspytRec ispyt;
    VystavRec vystav;
    KlassRec klass;
    OcenkaRec ocenka;
    OkrasRec okras;
    DogRec dog;

private:
    std::string dir_;
    std::string password_;
    ErrorState error_;
    std::array<std::unique_ptr<StoreFile>, kFileCount> files_;
    std::array<int32_t, kFileCount> counters_{}; // order PORODA .. DOGS
};

// Opens one file in the shared mode, creating it when missing and rebuilding damaged keys
// when the user agrees; every failure it cannot mend ends the program through `sink`.
void openOrCreate(FileSet& fs, FileId id, WarningSink& sink);

// The open rule for a procedure's files, in the given order: a file whose counter is 0 is
// opened with openOrCreate; every counter then goes up by one.
void openFiles(FileSet& fs, std::initializer_list<FileId> files, WarningSink& sink);
// The close rule, in the given order: every counter goes down by one; a file whose counter
// reaches 0 is closed.
void closeFiles(FileSet& fs, std::initializer_list<FileId> files);

} // namespace tarvel
