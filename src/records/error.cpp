#include "records/error.h"

namespace tarvel {

const char* errorText(int code) {
    switch (code) {
    case kOk:
        return "";
    case kFileNotFound:
        return "File Not Found";
    case kAccessDenied:
        return "Access Denied";
    case kLocked:
        return "File Is Already Locked";
    case kRecordNotAvailable:
        return "Record Not Available";
    case kRecordNotFound:
        return "Record Not Found";
    case kNotOpen:
        return "File Not Open";
    case kDuplicateKey:
        return "Creates Duplicate Key";
    case kKeyRebuild:
        return "Key File Must Be Rebuilt";
    case kBadDeclaration:
        return "Invalid Record Declaration";
    case kAlreadyOpen:
        return "File Already Open";
    case kBadPassword:
        return "Invalid Owner Password";
    case kBadValue:
        return "Invalid Field Value";
    case kFileSystem:
        return "File System Error";
    default:
        return "Unknown Error";
    }
}

void ErrorState::set(int c) {
    code = c;
    text = errorText(c);
    lowCode = 0;
    lowText.clear();
}

void ErrorState::setFileSystem(int engineCode, std::string engineMessage) {
    code = kFileSystem;
    text = errorText(kFileSystem);
    lowCode = engineCode;
    lowText = std::move(engineMessage);
}

} // namespace tarvel
