// The field-trial results list: the field trials of the dog whose record is in the DOGS
// buffer, with the date, the trial, the expert, the scores of the thirteen elements of work,
// the stored total and the diploma. It only shows data; its placement is kept under "Ispyt".
#pragma once

#include "browse/lists/triallist.h"
#include "browse/windows/resultlist.h"

namespace tarvel {

class IspytWindow : public ResultList {
    Q_OBJECT
public:
    IspytWindow(Session& session, QWidget* caller, Done done);

    // The columns of the list: the date, the name, the expert, the scores "1".."13", "Сумма"
    // and "  Диплом".
    static constexpr int kScoreColumn = 3; // column of "1"
    static constexpr int kSumColumn = 16;  // column of "Сумма"
    static constexpr int kDiplomaColumn = 17;

private:
    TrialColours colours_; // the row's four colours of "Сумма"
};

// Ispyt as the dog list calls it, returning the window it opened (for tests).
IspytWindow* openIspyt(Session& session, QWidget* caller, Done done);

} // namespace tarvel
