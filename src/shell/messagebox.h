// The presenter of the running program: every box is a modal QMessageBox.
#pragma once

#include "shell/core/presenter.h"

namespace tarvel {

class QtPresenter : public Presenter {
public:
    // Shows the box with the matching icon (exclamation: Warning, question: Question, stop:
    // Critical), the Qt buttons of the set and its default. A box closed by Escape or by
    // the window's close control answers with the button Qt takes for escape (No in Yes/No,
    // Cancel where there is one, OK when OK is alone); if Qt reports no button at all, the
    // answer is the default button.
    int show(const MessageBox& box) override;
    // Shows the "Halt" box, flushes the standard streams and ends the process at once with
    // exit code 0, closing no files and no windows.
    [[noreturn]] void halt(const std::string& stopText) override;
};

} // namespace tarvel
