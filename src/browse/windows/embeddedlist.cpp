/*
 * Connects a list box's callbacks to a paging engine that start creates, so until then they do
 * nothing. Scrolls, thumb drags and selections go straight to the engine, while posted events and
 * page size changes wait as long as it is busy. The first page is built once the widget is
 * visible, by start or by showEvent, whichever finds both the engine and the visible widget.
 */
#include "browse/windows/embeddedlist.h"

#include <QTimer>
#include <QVBoxLayout>

namespace tarvel {

ListColumn listColumn(const QString& title, int width, Qt::Alignment align) {
    ListColumn c;
    c.title = title;
    c.width = width;
    c.align = align;
    return c;
}

EmbeddedList::EmbeddedList(Session& session, QWidget* parent)
    : QWidget(parent), session_(session), list_(new ListBox(this)) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(list_);
    list_->onScroll = [this](ScrollRequest r) {
        if (engine_) engine_->processScroll(r);
    };
    list_->onThumbDrag = [this](int p) {
        if (engine_) engine_->thumbDrag(p);
    };
    list_->onNewSelection = [this](bool right) {
        if (engine_) engine_->newSelection(right);
    };
    list_->onKey = [](ListKey, uint8_t) {}; // no locator, no update commands
    list_->onPageSizeChanged = [this] {
        // More or fewer rows fit now: the page is rebuilt around the highlight.
        if (!engine_ || !refreshed_) return;
        // A busy engine is not entered again: the callback is retried every 20 ms, and each retry
        // repeats the checks above, since start may have put another engine in place meanwhile.
        if (engine_->busy()) {
            QTimer::singleShot(20, this, [this] { list_->onPageSizeChanged(); });
            return;
        }
        engine_->syncRecord();
        engine_->setRefreshMode(RefreshMode::FromPage);
        engine_->refreshPage();
        engine_->postNewSelection();
    };
    list_->onPosted = [this](PostedEvent e) {
        if (!engine_) return;
        if (engine_->busy()) {
            QTimer::singleShot(20, list_, [this, e] { list_->onPosted(e); });
            return;
        }
        if (e != PostedEvent::CloseWindow) engine_->handle(e);
    };
}

EmbeddedList::~EmbeddedList() = default;

void EmbeddedList::start(View& view, const ListDecl& decl) {
    // Clearing refreshed_ lets a hidden widget build the new engine's first page in showEvent, and
    // keeps page size changes away from it until then.
    engine_ = std::make_unique<BrowseEngine>(session_, view, *list_, decl, hooks_);
    refreshed_ = false;
    if (isVisible()) firstRefresh();
}

void EmbeddedList::showEvent(QShowEvent* e) {
    QWidget::showEvent(e);
    if (!refreshed_) firstRefresh();
}

void EmbeddedList::firstRefresh() {
    if (!engine_) return;
    refreshed_ = true;
    engine_->refreshWindow();
}

} // namespace tarvel
