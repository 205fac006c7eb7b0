#include "browse/windows/doglists.h"

#include <QEvent>

#include <algorithm>
#include <vector>

#include "browse/windows/dogbrowse.h"

namespace tarvel {

namespace {

// Most recent first. A list leaves when it is destroyed; only addresses are compared, so a
// list part-way through its destruction is never looked into.
std::vector<DogBrowse*>& lists() {
    static std::vector<DogBrowse*> v;
    return v;
}

void forget(const QObject* list) {
    auto& v = lists();
    v.erase(
        std::remove_if(v.begin(), v.end(),
                       [&](const DogBrowse* p) { return static_cast<const QObject*>(p) == list; }),
        v.end());
}

void toFront(DogBrowse* list) {
    forget(list);
    lists().insert(lists().begin(), list);
}

class ActivationWatch : public QObject {
public:
    ActivationWatch(DogBrowse* list) : QObject(list), list_(list) {}
    bool eventFilter(QObject*, QEvent* e) override {
        if (e->type() == QEvent::WindowActivate) toFront(list_);
        return false;
    }

private:
    DogBrowse* list_;
};

} // namespace

void followDogList(DogBrowse* list) {
    toFront(list);
    list->installEventFilter(new ActivationWatch(list));
    QObject::connect(list, &QObject::destroyed, [](QObject* gone) { forget(gone); });
}

DogBrowse* lastActiveDogList() {
    for (DogBrowse* p : lists())
        if (!p->isHidden()) return p;
    return nullptr;
}

bool runForHighlightedDog(const SessionProcedure& proc) {
    DogBrowse* list = lastActiveDogList();
    if (!list || !list->showsDogs()) return false;
    list->callForHighlightedDog([list, proc](QWidget* caller, Done done) {
        proc(list->session(), caller, std::move(done));
    });
    return true;
}

} // namespace tarvel
