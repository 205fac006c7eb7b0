// The error state that every store operation leaves behind: a code (0 for success) and its
// text; for code 90 also the database engine's own message and code.
#pragma once

#include <string>

namespace tarvel {

enum ErrorCode : int {
    kOk = 0,
    kFileNotFound = 2,        // "File Not Found"
    kAccessDenied = 5,        // "Access Denied"
    kLocked = 32,             // "File Is Already Locked"
    kRecordNotAvailable = 33, // "Record Not Available": end of data in a sequential read
    kRecordNotFound = 35,     // "Record Not Found": a keyed or positional fetch found nothing
    kNotOpen = 37,            // "File Not Open"
    kDuplicateKey = 40,       // "Creates Duplicate Key"
    kKeyRebuild = 46,         // "Key File Must Be Rebuilt"
    kBadDeclaration = 47,     // "Invalid Record Declaration"
    kAlreadyOpen = 52,        // "File Already Open"
    kBadPassword = 86,        // "Invalid Owner Password"
    kBadValue = 88,           // "Invalid Field Value": a value that the record cannot hold
    kFileSystem = 90,         // "File System Error": lowCode/lowText carry the engine's own
};

// The store's text for a code ("" for 0).
const char* errorText(int code);

struct ErrorState {
    int code = kOk;
    std::string text;
    int lowCode = 0;     // for kFileSystem: the engine's extended result code
    std::string lowText; // for kFileSystem: the engine's message

    // Cheap when there is nothing to clear: every successful read of a list ends here.
    void clear() {
        if (code != kOk || !text.empty() || lowCode != 0 || !lowText.empty()) set(kOk);
    }
    // Sets the code with the store's own text.
    void set(int c);
    void setFileSystem(int engineCode, std::string engineMessage);
    bool ok() const { return code == kOk; }
};

} // namespace tarvel
