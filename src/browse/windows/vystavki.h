// The show results list: the dog shows of the dog whose record is in the DOGS buffer, with
// the date, the show, the expert, the conformation grade with its points and the class. It
// only shows data; its placement is never kept, so it opens as designed every time.
#pragma once

#include "browse/windows/resultlist.h"

namespace tarvel {

class VystavkiWindow : public ResultList {
    Q_OBJECT
public:
    VystavkiWindow(Session& session, QWidget* caller, Done done);
};

// Vystavki as the dog list calls it, returning the window it opened (for tests).
VystavkiWindow* openVystavki(Session& session, QWidget* caller, Done done);

} // namespace tarvel
