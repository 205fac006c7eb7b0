#include "shell/core/warnings.h"

#include <cstdlib>

#include "records/codec.h"

namespace tarvel {

namespace {

// The first `limit` characters of UTF-8 text (a character is a lead byte with its
// continuation bytes), so that a cut never splits one.
std::string firstCharacters(const std::string& s, size_t limit) {
    size_t chars = 0;
    for (size_t i = 0; i < s.size(); ++i) {
        if ((uint8_t(s[i]) & 0xC0) != 0x80) {
            if (chars == limit) return s.substr(0, i);
            ++chars;
        }
    }
    return s;
}

constexpr BoxIcon kExcl = BoxIcon::Exclamation;
constexpr BoxIcon kQuest = BoxIcon::Question;
constexpr int kYesNo = kButtonYes + kButtonNo;
constexpr int kYesNoCancel = kButtonYes + kButtonNo + kButtonCancel;
constexpr int kOkCancel = kButtonOk + kButtonCancel;
constexpr int kRetryCancel = kButtonRetry + kButtonCancel;

MessageBox box(std::string caption, std::string text, BoxIcon icon = kExcl, int buttons = kButtonOk,
               int defaultButton = kButtonOk) {
    return {std::move(caption), std::move(text), icon, buttons, defaultButton};
}

} // namespace

std::string warningErrorText(const ErrorState& err) {
    const bool engine = err.code == kFileSystem;
    const std::string& text = engine ? err.lowText : err.text;
    const int code = engine ? err.lowCode : err.code;
    return firstCharacters(text + " (" + std::to_string(code) + ")", kErrorTextLimit);
}

std::optional<MessageBox> warningBox(const ErrorState& err, int kind, std::string_view t1v,
                                     std::string_view t2v) {
    const std::string T1(codec::rtrim(t1v));
    const std::string T2(codec::rtrim(t2v));
    const std::string E(codec::rtrim(warningErrorText(err)));
    const std::string endApp = ".  Press OK to end this application.";
    const std::string backToCaller = ".  Press OK to return to the calling procedure";

    switch (kind) {
    case 1:
        return box("Invalid File", "Error: (" + E + ") accessing " + T1 + endApp);
    case 2:
        return box("Invalid Key",
                   T1 + " key file is invalid.  Do you " + "want to rebuild the key?", kQuest,
                   kYesNo, kButtonYes);
    case 3:
        return box("Key Rebuild Error", "Error: (" + E + ") repairing key for " + T1 + endApp);
    case 4:
        return box("File Creation Error", "Error: (" + E + ") creating " + T1 + endApp);
    case 5:
        return box("File Creation Error",
                   "Error: (" + E + ") opening created " + "file:" + T1 + endApp);
    case 6:
        return box("Procedure not defined", "The Procedure " + T1 + " has not " + "been defined.");
    case 7:
        return box("", "Unable to read keyed record.  Error: " + E + ".  Insert Aborted");
    case 8:
        return box("Range Error", "The value of " + T1 + " must" + " be lower than " + T2 + ".");
    case 9:
        return box("Range Error", "The value of " + T1 + " must be" + " higher than " + T2 + ".");
    case 10:
        return box("Range Error", "The value of " + T1 + " must be " + "between " + T2 + ".");
    case 11:
        return box("Field Contents Error",
                   "The value for " + T1 + " must be " + "found in the " + T2 + " file.");
    case 12:
        return box("Referential Integrity Update Error",
                   "This record is referenced from the file " + T1 +
                       ".  Linking field(s) have been restricted" +
                       " from change and have been reset to original values.");
    case 13:
        return box("Referential Integrity Delete Error",
                   "This record is referenced from the file " + T1 +
                       ".  This record cannot be deleted while" + " these references exist.");
    case 14:
        return box("Record Insert Error",
                   "An error was experienced during the update of record.  Error: " + E + ".");
    case 15:
        if (err.code == 0 || err.code == 89)
            return box("Update Operation Error", "This record was changed by another station.");
        return box("Update Operation Error",
                   "An error (" + E + ") was experienced" +
                       " when attempting to update a record from the file.  Probable Cause: " + T1 +
                       ".");
    case 16:
        return box("Record Update Error",
                   "An error was experienced changing this record.  Do you want to try to save "
                   "again?",
                   kExcl, kYesNoCancel, kButtonCancel);
    case 17:
        return box("Delete Operation Error",
                   "An error (" + E + ") was experienced" +
                       " when attempting to delete a record from the file " + T1 + ".");
    case 18:
        return box("Record Update Error",
                   "An error was experienced deleting this record.  Do you want to try to save "
                   "again?",
                   kExcl, kYesNoCancel, kButtonCancel);
    case 19:
        return box("Invalid Request", "This procedure was called to insert a record, however "
                                      "inserts are not allowed for this procedure" +
                                          backToCaller);
    case 20:
        return box("Invalid Request", "This procedure was called to change a record, however "
                                      "changes are not allowed for this procedure" +
                                          backToCaller);
    case 21:
        return box("Invalid Request", "This procedure was called to delete a record, however "
                                      "deletions are not allowed for this procedure" +
                                          backToCaller);
    case 22:
        return box("File Creation Not Allowed",
                   "The File " + T1 + "was not found, " +
                       "and creation of the file is not allowed.  Press OK to end " +
                       "this application.");
    case 23:
        return box("Update Cancelled", "Are you sure you want to cancel?", kQuest, kYesNo,
                   kButtonNo);
    case 24:
        return box("Duplicate Key Error",
                   "Adding this record creates a duplicate entry for the key:" + T1);
    case 25:
        return box("Auto Increment Error",
                   "Attempts to automatically number this record have failed.  Error: " + E + ".",
                   kExcl, kRetryCancel, kButtonCancel);
    case 26:
        return box("File Load Error", T1 + " File Load Error.  " + "Error: " + E + ".");
    case 27:
        return box("Cancel Request", "Are you certain you want to stop loading " + T1 + "?", kQuest,
                   kOkCancel, kButtonCancel);
    case 28:
        return box("File Load Error",
                   T1 + " File Load Error.  " + "The file you've requested contains no text.");
    case 29:
        if (T1 == "Down")
            return box("End of File Error",
                       "The end of the viewed file was encountered.  Do you want to start again "
                       "from the beginning?",
                       kQuest, kYesNo, kButtonYes);
        return box("Beginning of File Error",
                   "The beginning of the viewed file was encountered.  Do you want to start "
                   "again from the end of the file?",
                   kQuest, kYesNo, kButtonYes);
    case 30:
        return box("File Access Error",
                   "File (" + T1 + ") could not be " + "opened.  Error: " + E + ".");
    case 31:
        if (T1 == "Put")
            return box("Process PUT Error", "An error was experienced when making changes to the " +
                                                T2 + " file.  Error: " + E);
        return box("Process DELETE Error",
                   "An error was experienced when deleting a record from the " + T2 +
                       " file.  Error: " + E);
    case 32:
        return box("Confirm Delete",
                   "You've selected to delete the highlighted record.  Press OK to confirm "
                   "deletion of this record.",
                   kQuest, kOkCancel, kButtonCancel);
    case 33:
        return box("Update Cancelled", "Do you want to save the changes to this record?", kQuest,
                   kYesNoCancel, kButtonNo);
    case 34:
        return box("Transaction Framing Error", "Error: (" + E + ") attempting to frame the " + T1 +
                                                    " transaction on " + T2 + ".  " + T1 +
                                                    " transaction cancelled.");
    case 35:
        return box("Record Retrieval Error", "Error: (" + E + ") attempting to access a " +
                                                 "record from the " + T1 + " file.  Returning to " +
                                                 "previous window.");
    case 36:
        return box("View Open Error", "Error: (" + E + ") attempting to open the " +
                                          "current VIEW. Filter and Range Limits ignored.");
    case 37:
        return box("Record Added",
                   "This record has been added to the file. Do you want to add another record?",
                   kQuest, kYesNo, kButtonYes);
    case 38:
        return box("Record Was Not Updated",
                   "This record was changed by another station. Those changes will now be "
                   "displayed. Use the Ditto Button or Ctrl+' to recall your changes.");
    default:
        return std::nullopt;
    }
}

std::optional<std::string> warningStopText(int kind, int answer) {
    switch (kind) {
    case 1:
        return "Invalid File!";
    case 2:
        if (answer == kButtonNo) return "Invalid Key!";
        return std::nullopt;
    case 3:
        return "Error Rebuilding Key!";
    case 4:
    case 5:
    case 22:
        return "File Creation Error!";
    default:
        return std::nullopt;
    }
}

int Warnings::showWarning(const ErrorState& err, int kind, std::string_view t1,
                          std::string_view t2) {
    const std::optional<MessageBox> b = warningBox(err, kind, t1, t2);
    if (!b) return 0;
    const int answer = presenter_.show(*b);
    if (const auto stopText = warningStopText(kind, answer)) presenter_.halt(*stopText);
    return answer;
}

void Warnings::showMessage(std::string_view caption, std::string_view text) {
    presenter_.show(MessageBox{std::string(caption), std::string(text), BoxIcon::Exclamation,
                               kButtonOk, kButtonOk});
}

void Warnings::stop(std::string_view text) {
    presenter_.halt(std::string(text));
    std::abort(); // a presenter's halt never returns; the compiler cannot see that through it
}

} // namespace tarvel
