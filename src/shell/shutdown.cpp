#include "shell/shutdown.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <memory>
#include <vector>

namespace tarvel {
namespace {

struct Closing {
    std::function<void()> then;
    int patienceMs;
    QElapsedTimer clock;
};

std::vector<QWidget*> visibleWindows() {
    std::vector<QWidget*> out;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->isVisible()) out.push_back(w);
    return out;
}

// Whether `window` lies inside `outer`: it was opened over it (its parent chain leads there).
bool opensOver(const QWidget* window, const QWidget* outer) {
    for (const QWidget* p = window->parentWidget(); p; p = p->parentWidget())
        if (p == outer) return true;
    return false;
}

void round(std::shared_ptr<Closing> c) {
    const std::vector<QWidget*> open = visibleWindows();
    if (open.empty() || c->clock.elapsed() > c->patienceMs) {
        c->then();
        return;
    }
    // Only the innermost windows close in this round: a list that called another one refuses
    // to close until the called one has finished, which it learns from the event queue.
    std::vector<QWidget*> innermost;
    for (QWidget* w : open) {
        bool covered = false;
        for (const QWidget* other : open)
            covered = covered || (other != w && opensOver(other, w));
        if (!covered) innermost.push_back(w);
    }
    std::vector<QPointer<QWidget>> toClose(innermost.begin(), innermost.end());
    bool closedOne = false;
    for (const QPointer<QWidget>& w : toClose)
        if (w && w->close()) closedOne = true;
    // The next round once what these closes queued (the callers' continuations) has run; a
    // round in which every window refused waits a little before it asks again.
    QTimer::singleShot(closedOne ? 0 : 10, qApp, [c] { round(c); });
}

} // namespace

void closeAllWindowsThen(std::function<void()> then, int patienceMs) {
    auto c = std::make_shared<Closing>();
    c->then = std::move(then);
    c->patienceMs = patienceMs;
    c->clock.start();
    QTimer::singleShot(0, qApp, [c] { round(c); });
}

} // namespace tarvel
