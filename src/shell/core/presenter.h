// The seam through which every message box of the program is shown. The program installs a
// presenter that shows real modal boxes; tests install one that records each box and answers
// it, and that turns the program stop into a ProgramStopped exception.
#pragma once

#include <string>

namespace tarvel {

enum class BoxIcon { Exclamation, Question, Stop };

// Button values; a set of buttons is the sum of its values, an answer is one value.
enum BoxButton : int {
    kButtonOk = 1,
    kButtonYes = 2,
    kButtonNo = 4,
    kButtonRetry = 16,
    kButtonCancel = 64,
};

// One modal box. Texts are UTF-8.
struct MessageBox {
    std::string caption;
    std::string text;
    BoxIcon icon = BoxIcon::Exclamation;
    int buttons = kButtonOk;
    int defaultButton = kButtonOk;
    friend bool operator==(const MessageBox&, const MessageBox&) = default;
};

// The final box of a program stop: caption "Halt", the stop text, a stop icon and OK.
inline MessageBox haltBox(const std::string& stopText) {
    return {"Halt", stopText, BoxIcon::Stop, kButtonOk, kButtonOk};
}

class Presenter {
public:
    virtual ~Presenter() = default;
    // Shows the box modally; returns the value of the button that closed it.
    virtual int show(const MessageBox& box) = 0;
    // The program stop: shows haltBox(stopText), then ends the process with exit code 0 at
    // once, closing no files and no windows.
    [[noreturn]] virtual void halt(const std::string& stopText) = 0;
};

// What a test presenter throws from halt() instead of ending the process.
struct ProgramStopped {
    std::string text;
};

} // namespace tarvel
