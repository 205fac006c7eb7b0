#include "browse/windows/resultlist.h"

#include <QApplication>
#include <QGuiApplication>
#include <QPushButton>
#include <QResizeEvent>
#include <QScreen>

#include "shell/dialogunits.h"
#include "shell/placement.h"

namespace tarvel {

ResultList::ResultList(Session& session, QWidget* caller, std::vector<FileId> files, Done done,
                       const QString& title, QSize designSize)
    : ListWindow(session, caller, std::move(files), std::move(done)), designSize_(designSize) {
    setWindowTitle(title);
    // Set before any column or control is measured: dialog units follow this font.
    QFont f = QApplication::font();
    f.setFamily(QStringLiteral("Times New Roman Cyr"));
    setFont(f);
    // No insert, change or delete command exists here: Insert and Delete do nothing, and
    // typed characters go to the step locator.
    alertInsert = false;
    alertDelete = false;
    locator = LocatorKind::Step;
}

QSize ResultList::designedSize() const {
    return DialogUnits(font()).toPixels(designSize_);
}

std::string ResultList::popupText(bool hasRows) {
    return hasRows && selectMode() ? "&Select" : "~&Select";
}

void ResultList::place(QWidget* w, QRect rect, int follow) {
    placed_.push_back({w, rect, follow});
    layoutControls();
}

void ResultList::addButtons(QRect selectRect, int selectFollow, QRect exitRect, int exitFollow) {
    select_ = new QPushButton(QStringLiteral("&Select"), this);
    exit_ = new QPushButton(QStringLiteral("Выход"), this);
    place(select_, selectRect, selectFollow);
    place(exit_, exitRect, exitFollow);
    connect(select_, &QPushButton::clicked, this, [this] { selectHighlighted(); });
    connect(exit_, &QPushButton::clicked, this, [this] { exitCancelled(); });
}

void ResultList::finishSetup() {
    selectMode_ = engine().openingRequest() == kRequestSelect;
    if (select_ && !selectMode_) {
        select_->hide();
        select_->setEnabled(false);
    }
}

void ResultList::openAtDesignedPlace() {
    resize(designedSize());
    QWidget* caller = parentWidget();
    const QScreen* screen = caller ? caller->screen() : QGuiApplication::primaryScreen();
    const QRect available = screen ? screen->availableGeometry() : QRect();
    const QRect around = caller ? caller->window()->frameGeometry() : available;
    if (around.isValid()) {
        // The frame is not there before the window shows: the caller's tells its size.
        const QSize frame =
            caller ? caller->window()->frameGeometry().size() - caller->window()->size() : QSize();
        QRect r(QPoint(0, 0), designedSize() + frame);
        r.moveCenter(around.center());
        // Centred over a smaller caller it may reach past the screen's edge: keep it on the
        // screen, its top-left corner first.
        if (available.isValid()) {
            if (r.right() > available.right()) r.moveRight(available.right());
            if (r.bottom() > available.bottom()) r.moveBottom(available.bottom());
            if (r.left() < available.left()) r.moveLeft(available.left());
            if (r.top() < available.top()) r.moveTop(available.top());
        }
        move(r.topLeft());
    }
    openWindow();
}

void ResultList::popupCommand(int entry) {
    // A greyed item cannot be chosen; the check keeps it so whatever answers the menu.
    if (entry == 1 && selectMode() && engine().rowCount() > 0) selectHighlighted();
}

void ResultList::selectHighlighted() {
    if (!selectMode()) return;
    engine().syncRecord();
    engine().setLocalResponse(kResponseCompleted);
    close();
}

void ResultList::keyPress(ListKey key, uint8_t ch) {
    if (key == ListKey::DoubleClick && selectMode() && engine().rowCount() > 0) {
        selectHighlighted();
        return;
    }
    ListWindow::keyPress(key, ch);
}

void ResultList::resizeEvent(QResizeEvent* e) {
    ListWindow::resizeEvent(e);
    layoutControls();
}

void ResultList::layoutControls() {
    const DialogUnits du(font());
    // What the window has more (or less) than designed, in pixels.
    const QSize extra = size() - designedSize();
    for (const Placed& p : placed_) {
        QRect r = du.toPixels(p.rect);
        if (p.follow & FollowRight) r.translate(extra.width(), 0);
        if (p.follow & FollowBottom) r.translate(0, extra.height());
        if (p.follow & GrowWidth) r.setWidth(std::max(1, r.width() + extra.width()));
        if (p.follow & GrowHeight) r.setHeight(std::max(1, r.height() + extra.height()));
        p.widget->setGeometry(r);
    }
}

} // namespace tarvel
