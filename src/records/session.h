// The state the program keeps per breed selection: the globals, and (through FileSet) one
// record buffer, one open instance and one use counter per data file. The frame makes a new
// Session for every breed selection it starts; every window that selection opens shares it.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "records/fileset.h"

namespace tarvel {

// Request and response codes.
enum Request : int32_t {
    kRequestNone = 0,
    kRequestInsert = 1,
    kRequestChange = 2,
    kRequestDelete = 3,
    kRequestSelect = 4
};
enum Response : int32_t { kResponseNone = 0, kResponseCompleted = 1, kResponseCancelled = 2 };

struct Globals {
    std::string porodaName = std::string(30, ' '); // G_PorodaName, raw Windows-1251, 30 bytes
    uint8_t porodaTip = 0;                         // G_PorodaTip
    int32_t request = 0;                           // G_Request
    int32_t response = 0;                          // G_Response
    int64_t poroda = 0;                            // G_Poroda
};

class Session : public FileSet {
public:
    Session(WarningSink& warnings, std::string directory = {}, std::string ownerPassword = {})
        : FileSet(std::move(directory), std::move(ownerPassword)), warnings_(&warnings) {}

    Globals g;

    WarningSink& warnings() { return *warnings_; }
    // A standard warning with this session's error state.
    int warn(int kind, std::string_view t1 = {}, std::string_view t2 = {}) {
        return warnings_->showWarning(error(), kind, t1, t2);
    }
    // Open / close a procedure's files through the use counters.
    void open(std::initializer_list<FileId> files) { openFiles(*this, files, *warnings_); }
    void close(std::initializer_list<FileId> files) { closeFiles(*this, files); }

private:
    WarningSink* warnings_;
};

} // namespace tarvel
