// A presenter for tests: records every box, answers from a queue of answers (the box's
// default when the queue is empty), and turns the program stop into ProgramStopped.
#pragma once

#include <deque>
#include <string>
#include <vector>

#include "shell/core/presenter.h"

namespace tarvel::testing {

class RecordingPresenter : public Presenter {
public:
    std::vector<MessageBox> boxes; // every box shown, the final "Halt" box included
    std::deque<int> answers;       // answers for the coming boxes, first one first

    int show(const MessageBox& box) override {
        boxes.push_back(box);
        if (answers.empty()) return box.defaultButton;
        const int a = answers.front();
        answers.pop_front();
        return a;
    }
    [[noreturn]] void halt(const std::string& stopText) override {
        boxes.push_back(haltBox(stopText));
        throw ProgramStopped{stopText};
    }
};

} // namespace tarvel::testing
