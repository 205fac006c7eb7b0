// The commands of the frame's menu "&Анализ": the highlighted dog's analysis, a test mating by
// two dog numbers, and the breed's average F by year of birth. Each finds the highlighted dog
// in the dog list the user activated last (doglists.h); without one it asks for a number and
// works in a session of its own.
#pragma once

#include <QDialog>

#include <vector>

#include "shell/frame.h"

class QSpinBox;

namespace tarvel {

std::vector<FrameCommand> analysisFrameCommands(SessionFactory makeSession);

// A small window-modal prompt for one or two dog numbers; `accepted` gets them when the user
// presses "ОК" (the second 0 for a prompt of one).
class DogNumberPrompt : public QDialog {
    Q_OBJECT
public:
    DogNumberPrompt(QWidget* parent, const QString& title, const QString& first,
                    const QString& second, int64_t firstValue, int64_t secondValue,
                    std::function<void(int64_t, int64_t)> accepted);
    QSpinBox* firstBox() const { return first_; }
    QSpinBox* secondBox() const { return second_; }

private:
    QSpinBox* first_ = nullptr;
    QSpinBox* second_ = nullptr;
};

} // namespace tarvel
