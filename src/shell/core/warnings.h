// The catalogue of standard warnings: every message about file errors, refused requests and
// missing procedures is one of 38 kinds, each with its caption, text, icon and buttons. The
// fatal kinds end the program after their box.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "records/error.h"
#include "records/fileset.h"
#include "shell/core/presenter.h"

namespace tarvel {

constexpr int kWarningKinds = 38;
// Longest error text E put into a message, in characters.
constexpr size_t kErrorTextLimit = 150;

// E: the error's text, a blank and the code in parentheses; for code 90 the engine's own
// message and code instead. Cut to kErrorTextLimit characters.
std::string warningErrorText(const ErrorState& err);

// The box of warning `kind` (1 to 38) with the error state and the text arguments, trailing
// blanks removed from each value. Nothing for a kind outside the catalogue.
std::optional<MessageBox> warningBox(const ErrorState& err, int kind, std::string_view t1 = {},
                                     std::string_view t2 = {});

// The stop text that follows the box of `kind` when its answer is `answer`; nothing when the
// warning returns the answer instead.
std::optional<std::string> warningStopText(int kind, int answer);

class Warnings : public WarningSink {
public:
    explicit Warnings(Presenter& presenter) : presenter_(presenter) {}

    // Shows the box of `kind` and returns the answer; for the kinds that stop the program
    // it shows the final box and does not return. A kind outside the catalogue shows
    // nothing and returns 0.
    int showWarning(const ErrorState& err, int kind, std::string_view t1 = {},
                    std::string_view t2 = {}) override;
    [[noreturn]] void stop(std::string_view text) override;
    void showMessage(std::string_view caption, std::string_view text) override;

private:
    Presenter& presenter_;
};

} // namespace tarvel
