// The catalogue of standard warnings: every kind's box, the error text E, and the stops.
#include "shell/core/warnings.h"

#include <gtest/gtest.h>

#include <set>

#include "shell/recording_presenter.h"

namespace tarvel {
namespace {

using testing::RecordingPresenter;

// Pins the warning catalogue in three steps: the box built for each kind, the error text put into
// it, and what happens after the answer. warningBox and warningErrorText are called directly and
// compared with literal texts. Warnings::showWarning and stop run against a RecordingPresenter,
// which supplies queued answers and turns a halt into a ProgramStopped exception. The short
// constants keep the tables readable; the icon X is not the quoted "X", which is the second text
// argument.
constexpr BoxIcon X = BoxIcon::Exclamation;
constexpr BoxIcon Q = BoxIcon::Question;
// Sets of buttons are written as sums in the tables, such as YES + NO + CANCEL; the default button
// of a row is one member of its sum.
constexpr int OK = kButtonOk, YES = kButtonYes, NO = kButtonNo, CANCEL = kButtonCancel,
              RETRY = kButtonRetry;

// One call of warningBox and the box it must give. A kind has several rows where its box depends
// on more than the kind: 15 has one text for the codes 0 and 89 and another for 5, while 29 and 31
// choose by T1. The match heeds case, so "Down" gives the end-of-file box and "down" the beginning
// one, but not trailing blanks: "Down  " counts as "Down".
struct Row {
    int kind;
    // Passed on as it stands, trailing blanks included; the expected text shows it after trimming.
    std::string t1;
    int code; // error state; 5 gives E = "Access Denied (5)"
    // May be empty: kind 7 has a box without a caption.
    std::string caption;
    // Compared letter for letter, including the double blanks between sentences, so a change of
    // wording must be made here too.
    std::string text;
    BoxIcon icon;
    int buttons;
    int defaultButton;
};

// Every row uses T2 "X".
const Row kCatalogue[] = {
    {1, "DOGS", 5, "Invalid File",
     "Error: (Access Denied (5)) accessing DOGS.  Press OK to end this application.", X, OK, OK},
    {2, "DOGS", 5, "Invalid Key", "DOGS key file is invalid.  Do you want to rebuild the key?", Q,
     YES + NO, YES},
    {3, "DOGS", 5, "Key Rebuild Error",
     "Error: (Access Denied (5)) repairing key for DOGS.  Press OK to end this application.", X, OK,
     OK},
    {4, "DOGS", 5, "File Creation Error",
     "Error: (Access Denied (5)) creating DOGS.  Press OK to end this application.", X, OK, OK},
    {5, "DOGS", 5, "File Creation Error",
     "Error: (Access Denied (5)) opening created file:DOGS.  Press OK to end this application.", X,
     OK, OK},
    {6, "DOGS", 5, "Procedure not defined", "The Procedure DOGS has not been defined.", X, OK, OK},
    {7, "DOGS", 5, "", "Unable to read keyed record.  Error: Access Denied (5).  Insert Aborted", X,
     OK, OK},
    {8, "DOGS", 5, "Range Error", "The value of DOGS must be lower than X.", X, OK, OK},
    {9, "DOGS", 5, "Range Error", "The value of DOGS must be higher than X.", X, OK, OK},
    {10, "DOGS", 5, "Range Error", "The value of DOGS must be between X.", X, OK, OK},
    {11, "DOGS", 5, "Field Contents Error", "The value for DOGS must be found in the X file.", X,
     OK, OK},
    {12, "DOGS", 5, "Referential Integrity Update Error",
     "This record is referenced from the file DOGS.  Linking field(s) have been restricted from "
     "change and have been reset to original values.",
     X, OK, OK},
    {13, "DOGS", 5, "Referential Integrity Delete Error",
     "This record is referenced from the file DOGS.  This record cannot be deleted while these "
     "references exist.",
     X, OK, OK},
    {14, "DOGS", 5, "Record Insert Error",
     "An error was experienced during the update of record.  Error: Access Denied (5).", X, OK, OK},
    {15, "DOGS", 0, "Update Operation Error", "This record was changed by another station.", X, OK,
     OK},
    {15, "DOGS", 89, "Update Operation Error", "This record was changed by another station.", X, OK,
     OK},
    {15, "DOGS", 5, "Update Operation Error",
     "An error (Access Denied (5)) was experienced when attempting to update a record from the "
     "file.  Probable Cause: DOGS.",
     X, OK, OK},
    {16, "DOGS", 5, "Record Update Error",
     "An error was experienced changing this record.  Do you want to try to save again?", X,
     YES + NO + CANCEL, CANCEL},
    {17, "DOGS", 5, "Delete Operation Error",
     "An error (Access Denied (5)) was experienced when attempting to delete a record from the "
     "file DOGS.",
     X, OK, OK},
    {18, "DOGS", 5, "Record Update Error",
     "An error was experienced deleting this record.  Do you want to try to save again?", X,
     YES + NO + CANCEL, CANCEL},
    {19, "DOGS", 5, "Invalid Request",
     "This procedure was called to insert a record, however inserts are not allowed for this "
     "procedure.  Press OK to return to the calling procedure",
     X, OK, OK},
    {20, "DOGS", 5, "Invalid Request",
     "This procedure was called to change a record, however changes are not allowed for this "
     "procedure.  Press OK to return to the calling procedure",
     X, OK, OK},
    {21, "DOGS", 5, "Invalid Request",
     "This procedure was called to delete a record, however deletions are not allowed for this "
     "procedure.  Press OK to return to the calling procedure",
     X, OK, OK},
    {22, "DOGS", 5, "File Creation Not Allowed",
     "The File DOGSwas not found, and creation of the file is not allowed.  Press OK to end this "
     "application.",
     X, OK, OK},
    {23, "DOGS", 5, "Update Cancelled", "Are you sure you want to cancel?", Q, YES + NO, NO},
    {24, "DOGS", 5, "Duplicate Key Error",
     "Adding this record creates a duplicate entry for the key:DOGS", X, OK, OK},
    {25, "DOGS", 5, "Auto Increment Error",
     "Attempts to automatically number this record have failed.  Error: Access Denied (5).", X,
     RETRY + CANCEL, CANCEL},
    {26, "DOGS", 5, "File Load Error", "DOGS File Load Error.  Error: Access Denied (5).", X, OK,
     OK},
    {27, "DOGS", 5, "Cancel Request", "Are you certain you want to stop loading DOGS?", Q,
     OK + CANCEL, CANCEL},
    {28, "DOGS", 5, "File Load Error",
     "DOGS File Load Error.  The file you've requested contains no text.", X, OK, OK},
    {29, "Down", 5, "End of File Error",
     "The end of the viewed file was encountered.  Do you want to start again from the "
     "beginning?",
     Q, YES + NO, YES},
    {29, "Down  ", 5, "End of File Error",
     "The end of the viewed file was encountered.  Do you want to start again from the "
     "beginning?",
     Q, YES + NO, YES},
    {29, "down", 5, "Beginning of File Error",
     "The beginning of the viewed file was encountered.  Do you want to start again from the end "
     "of the file?",
     Q, YES + NO, YES},
    {29, "", 5, "Beginning of File Error",
     "The beginning of the viewed file was encountered.  Do you want to start again from the end "
     "of the file?",
     Q, YES + NO, YES},
    {30, "DOGS", 5, "File Access Error",
     "File (DOGS) could not be opened.  Error: Access Denied (5).", X, OK, OK},
    {31, "Put", 5, "Process PUT Error",
     "An error was experienced when making changes to the X file.  Error: Access Denied (5)", X, OK,
     OK},
    {31, "PUT", 5, "Process DELETE Error",
     "An error was experienced when deleting a record from the X file.  Error: Access Denied (5)",
     X, OK, OK},
    {32, "DOGS", 5, "Confirm Delete",
     "You've selected to delete the highlighted record.  Press OK to confirm deletion of this "
     "record.",
     Q, OK + CANCEL, CANCEL},
    {33, "DOGS", 5, "Update Cancelled", "Do you want to save the changes to this record?", Q,
     YES + NO + CANCEL, NO},
    {34, "DOGS", 5, "Transaction Framing Error",
     "Error: (Access Denied (5)) attempting to frame the DOGS transaction on X.  DOGS "
     "transaction cancelled.",
     X, OK, OK},
    {35, "DOGS", 5, "Record Retrieval Error",
     "Error: (Access Denied (5)) attempting to access a record from the DOGS file.  Returning to "
     "previous window.",
     X, OK, OK},
    {36, "DOGS", 5, "View Open Error",
     "Error: (Access Denied (5)) attempting to open the current VIEW. Filter and Range Limits "
     "ignored.",
     X, OK, OK},
    {37, "DOGS", 5, "Record Added",
     "This record has been added to the file. Do you want to add another record?", Q, YES + NO,
     YES},
    {38, "DOGS", 5, "Record Was Not Updated",
     "This record was changed by another station. Those changes will now be displayed. Use the "
     "Ditto Button or Ctrl+' to recall your changes.",
     X, OK, OK},
};

// set() fills in the message along with the code, so errorOf(5) carries "Access Denied" without
// the test naming it.
ErrorState errorOf(int code) {
    ErrorState e;
    e.set(code);
    return e;
}

TEST(WarningCatalogue, EveryKindHasItsCaptionTextIconAndButtons) {
    // Gathers the kinds the table covers; rows that repeat a kind, such as the three for 15, count
    // once.
    std::set<int> kinds;
    for (const Row& r : kCatalogue) {
        // T1 stands in quotes so that a failure in the row "Down  " can be told from one in the
        // row "Down".
        SCOPED_TRACE("kind " + std::to_string(r.kind) + " T1 '" + r.t1 + "' code " +
                     std::to_string(r.code));
        kinds.insert(r.kind);
        const auto box = warningBox(errorOf(r.code), r.kind, r.t1, "X");
        // Fatal, because the lines below dereference the box.
        ASSERT_TRUE(box.has_value());
        EXPECT_EQ(box->caption, r.caption);
        EXPECT_EQ(box->text, r.text);
        EXPECT_EQ(box->icon, r.icon);
        EXPECT_EQ(box->buttons, r.buttons);
        EXPECT_EQ(box->defaultButton, r.defaultButton);
    }
    // The three checks together prove that the table has no gap: 38 different whole numbers with 1
    // as the smallest and 38 as the largest must be 1 to 38. A new kind therefore fails here until
    // it has a row.
    EXPECT_EQ(kinds.size(), size_t(kWarningKinds));
    EXPECT_EQ(*kinds.begin(), 1);
    EXPECT_EQ(*kinds.rbegin(), kWarningKinds);
}

TEST(WarningCatalogue, KindsOutsideTheCatalogueShowNothing) {
    RecordingPresenter p;
    Warnings w(p);
    // The values lie just below the range, further below it, and just above it, as 38 is the last
    // kind. When a kind is added, 39 has to move up with it.
    for (int kind : {0, -1, 39}) {
        EXPECT_FALSE(warningBox(errorOf(5), kind, "DOGS").has_value()) << kind;
        // An unknown kind gives 0 without asking. The presenter's queue is empty, so a box shown
        // by mistake would have been recorded and answered with its default.
        EXPECT_EQ(w.showWarning(errorOf(5), kind, "DOGS"), 0) << kind;
    }
    EXPECT_TRUE(p.boxes.empty());
}

TEST(WarningText, TrailingBlanksOfTheArgumentsAreRemoved) {
    // Both arguments end in blanks. Untrimmed, they would leave gaps before "must" and before the
    // full stop.
    const auto box = warningBox(errorOf(5), 8, "DOG:NAME   ", "X  ");
    ASSERT_TRUE(box);
    EXPECT_EQ(box->text, "The value of DOG:NAME must be lower than X.");
    // Leading and inner blanks stay.
    EXPECT_EQ(warningBox(errorOf(5), 6, " my form ")->text,
              "The Procedure  my form has not been defined.");
}

TEST(WarningText, ErrorTextIsBuiltFromTheCurrentState) {
    ErrorState e = errorOf(2);
    EXPECT_EQ(warningErrorText(e), "File Not Found (2)");
    // Code 0 has no message, but the blank and the brackets are still added, hence the leading
    // blank.
    e.set(0);
    EXPECT_EQ(warningErrorText(e), " (0)");
    // Sets the fields directly, past set(), to show that the text is built from what the state
    // holds now and is not looked up again from the code.
    e.code = 5;
    e.text = "Доступ закрыт";
    EXPECT_EQ(warningErrorText(e), "Доступ закрыт (5)");
}

TEST(WarningText, FileSystemErrorShowsTheEnginesMessageAndCode) {
    ErrorState e;
    // Takes the message from the caller; the number is then shown in the same "message (code)"
    // form as any other error.
    e.setFileSystem(778, "disk I/O error");
    EXPECT_EQ(warningErrorText(e), "disk I/O error (778)");
    EXPECT_EQ(warningBox(e, 30, "DOGS")->text,
              "File (DOGS) could not be opened.  Error: disk I/O error (778).");
}

TEST(WarningText, LongErrorTextIsCutTo150Characters) {
    ErrorState e;
    e.code = 5;
    e.text = std::string(200, 'a');
    // The cut comes after the code is appended: 200 letters and " (5)" make 204 characters, and
    // the first 150 are all letters, so the code is lost.
    EXPECT_EQ(warningErrorText(e), std::string(150, 'a'));
    EXPECT_EQ(warningBox(e, 30, "DOGS")->text,
              "File (DOGS) could not be opened.  Error: " + std::string(150, 'a') + ".");

    // The cut counts characters, not bytes: 148 two-byte letters leave room for " (".
    std::string ya;
    // Each letter takes two bytes in UTF-8, so the text is 296 bytes but 148 characters long. A
    // cut at 150 bytes would keep 75 letters; counted in characters, the two places left hold " ("
    // and the "5)" drops off.
    for (int i = 0; i < 148; ++i)
        ya += "я";
    e.text = ya;
    EXPECT_EQ(warningErrorText(e), ya + " (");
    // The error text is a value too: a cut that ends in a blank loses it in the message.
    e.text = std::string(149, 'b');
    // 149 letters and the blank before the bracket make 150. warningErrorText keeps that blank;
    // the box below loses it, because trailing blanks are removed when the text is put into the
    // message.
    EXPECT_EQ(warningErrorText(e), std::string(149, 'b') + " ");
    EXPECT_EQ(warningBox(e, 14)->text, "An error was experienced during the update of record.  "
                                       "Error: " +
                                           std::string(149, 'b') + ".");
    // Exactly 150 characters is not cut.
    e.text = std::string(146, 'c');
    // 146 letters and the four characters of " (5)" make exactly 150, the longest text that keeps
    // its code.
    EXPECT_EQ(warningErrorText(e), std::string(146, 'c') + " (5)");
}

// One warning, the button pressed on it, and whether the program ends. The answer is part of the
// row because it can decide: kind 2 stops on NO but returns on YES.
struct StopRow {
    int kind;
    int answer;
    const char* stopText; // nullptr: the answer comes back
};

const StopRow kStops[] = {
    {1, OK, "Invalid File!"},
    {2, NO, "Invalid Key!"},
    {2, YES, nullptr},
    {3, OK, "Error Rebuilding Key!"},
    {4, OK, "File Creation Error!"},
    {5, OK, "File Creation Error!"},
    {22, OK, "File Creation Error!"},
    {30, OK, nullptr}, // the open procedure stops after it itself
    {6, OK, nullptr},
    {16, NO, nullptr},
    {25, RETRY, nullptr},
    {33, CANCEL, nullptr},
};

// A kind that stops must show its own box first and the "Halt" box second, then throw; the others
// show one box and hand the answer back. The answer is queued before the call, since showWarning
// asks the presenter while it runs.
TEST(WarningStops, FatalKindsShowTheHaltBoxOthersReturnTheAnswer) {
    for (const StopRow& r : kStops) {
        SCOPED_TRACE("kind " + std::to_string(r.kind) + " answer " + std::to_string(r.answer));
        RecordingPresenter p;
        // One answer is enough even for the kinds that stop: the presenter records the halt box
        // without taking an answer for it.
        p.answers = {r.answer};
        Warnings w(p);
        const ErrorState e = errorOf(5);
        if (r.stopText) {
            try {
                w.showWarning(e, r.kind, "DOGS");
                // Reached only if no stop was thrown. Without this line a warning that simply
                // returned would pass through the try block unnoticed.
                ADD_FAILURE() << "the warning returned";
            } catch (const ProgramStopped& s) {
                EXPECT_EQ(s.text, r.stopText);
            }
            // Fatal, as the boxes are read by index next.
            ASSERT_EQ(p.boxes.size(), 2u);
            // The expected box is built by warningBox itself, so these lines test the sequence;
            // the wording is checked against the catalogue table.
            EXPECT_EQ(p.boxes[0], *warningBox(e, r.kind, "DOGS"));
            const MessageBox halt{"Halt", r.stopText, BoxIcon::Stop, OK, OK};
            EXPECT_EQ(p.boxes[1], halt);
        } else {
            // RETRY for kind 25 and NO for kind 16 come back unchanged; acting on them is left to
            // the caller.
            EXPECT_EQ(w.showWarning(e, r.kind, "DOGS"), r.answer);
            ASSERT_EQ(p.boxes.size(), 1u);
            EXPECT_EQ(p.boxes[0], *warningBox(e, r.kind, "DOGS"));
        }
    }
}

// Calls stop directly, with no warning before it: one box, "Halt", carries the given text, and the
// exception carries the same text.
TEST(WarningStops, StopShowsOnlyTheHaltBox) {
    RecordingPresenter p;
    Warnings w(p);
    try {
        w.stop("Disk Error");
        ADD_FAILURE() << "stop returned";
    } catch (const ProgramStopped& s) {
        EXPECT_EQ(s.text, "Disk Error");
    }
    ASSERT_EQ(p.boxes.size(), 1u);
    EXPECT_EQ(p.boxes[0], (MessageBox{"Halt", "Disk Error", BoxIcon::Stop, OK, OK}));
}

} // namespace
} // namespace tarvel
