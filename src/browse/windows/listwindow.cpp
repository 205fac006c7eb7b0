#include "browse/windows/listwindow.h"

#include <QApplication>
#include <QCloseEvent>
#include <QKeyEvent>
#include <QMetaObject>
#include <QTimer>

#include "browse/windows/rejectedinput.h"
#include "shell/placement.h"

namespace tarvel {

namespace {
const QString kIniFile = QStringLiteral("tolmar.INI");
}

ListWindow::ListWindow(Session& session, QWidget* caller, std::vector<FileId> files, Done done)
    : QWidget(caller, Qt::Window), session_(session), files_(std::move(files)),
      done_(std::move(done)) {
    setAttribute(Qt::WA_DeleteOnClose);
    if (caller) setWindowModality(Qt::WindowModal);
    // Start: the request with which the window is opened.
    openingRequest_ = session_.g.request;
    session_.g.request = kRequestNone;
    session_.g.response = kResponseNone;
    // Prepare: the files before the window.
    for (FileId f : files_)
        session_.open({f});
    list_ = new ListBox(this);
}

ListWindow::~ListWindow() {
    if (!ended_) end();
}

void ListWindow::setupEngine(const ListDecl& decl, ListHooks& hooks) {
    view_ = std::make_unique<StoreView>(session_, decl);
    engine_ = std::make_unique<BrowseEngine>(session_, *view_, *list_, decl, hooks);
    engine_->setLocalRequest(openingRequest_);
    engine_->setOpeningRequest(openingRequest_);
    engine_->setLocalResponse(kResponseCancelled);
    list_->onScroll = [this](ScrollRequest r) { engine_->processScroll(r); };
    list_->onThumbDrag = [this](int p) { engine_->thumbDrag(p); };
    list_->onNewSelection = [this](bool right) { engine_->newSelection(right); };
    list_->onKey = [this](ListKey k, uint8_t ch) { keyPress(k, ch); };
    list_->onPageSizeChanged = [this] {
        // A list that shows more or fewer rows now rebuilds its page around the highlight.
        if (!refreshed_ || ended_ || childOpen_) return;
        if (engine_->busy()) {
            // A warning of the engine is open in the middle of a reading: later.
            QTimer::singleShot(20, this, [this] {
                if (list_->onPageSizeChanged) list_->onPageSizeChanged();
            });
            return;
        }
        engine_->syncRecord();
        engine_->setRefreshMode(RefreshMode::FromPage);
        engine_->refreshPage();
        engine_->postNewSelection();
    };
    list_->onPosted = [this](PostedEvent e) {
        if (ended_) return;
        if (engine_->busy()) {
            // Delivered from a warning's event loop in the middle of a reading: once it ends.
            QTimer::singleShot(20, list_, [this, e] { list_->onPosted(e); });
            return;
        }
        if (e == PostedEvent::CloseWindow) {
            // A window opened from this one closes first; this one follows it.
            if (childOpen_)
                closePending_ = true;
            else
                close();
        } else {
            engine_->handle(e);
        }
    };
}

void ListWindow::openWindow() {
    watchRejectedInput(this);
    show();
    if (!placementSection.isEmpty()) restoreWindowPlacement(this, placementSection, kIniFile);
}

void ListWindow::showEvent(QShowEvent* e) {
    QWidget::showEvent(e);
    if (!refreshed_ && engine_) {
        // The window has opened: the first refresh (the first page, from the top).
        refreshed_ = true;
        engine_->refreshWindow();
        list_->setFocus(Qt::OtherFocusReason);
    }
}

void ListWindow::changeEvent(QEvent* e) {
    QWidget::changeEvent(e);
    if (e->type() == QEvent::ActivationChange && isActiveWindow() && refreshed_ && !childOpen_)
        gainedFocus();
}

void ListWindow::gainedFocus() {
    // Activation and the end of a called window may both announce the same regained focus:
    // one rebuild answers both.
    if (focusPending_ || ended_) return;
    focusPending_ = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            focusPending_ = false;
            if (ended_ || !engine_) return;
            engine_->setForcedRefresh();
            engine_->refreshWindow();
        },
        Qt::QueuedConnection);
}

void ListWindow::callProcedure(const Procedure& proc, std::function<void()> after) {
    childOpen_ = true;
    QPointer<ListWindow> self(this);
    proc(this, [self, after = std::move(after)] {
        if (!self) return;
        self->childOpen_ = false;
        if (self->closePending_) {
            self->close();
            return;
        }
        if (after) after();
        // The keyboard comes back to this list: the window that had it has gone, and
        // without a window manager nobody else hands it back.
        self->activateWindow();
        self->list_->setFocus(Qt::OtherFocusReason);
        self->gainedFocus();
    });
}

void ListWindow::keyPress(ListKey key, uint8_t ch) {
    if (!engine_) return;
    const bool hasRows = engine_->rowCount() > 0;
    if (key == ListKey::Insert && alertInsert) {
        engine_->insertCommand(updateProcedure);
    } else if (hasRows) {
        switch (key) {
        case ListKey::DoubleClick:
            // Selects only when the window was opened for a selection, which no caller asks.
            break;
        case ListKey::Delete:
            if (alertDelete) engine_->deleteCommand(updateProcedure);
            break;
        case ListKey::Character:
            if (locator == LocatorKind::Step)
                engine_->stepLocator(ch);
            else if (locator == LocatorKind::Entry && entryLocator)
                entryLocator(ch);
            break;
        case ListKey::Insert:
            break;
        }
    }
    engine_->postNewSelection();
}

void ListWindow::exitCancelled() {
    if (engine_) {
        engine_->syncRecord();
        engine_->setLocalResponse(kResponseCancelled);
    }
    close();
}

void ListWindow::keyPressEvent(QKeyEvent* e) {
    if (e->key() == Qt::Key_Escape) {
        close();
        return;
    }
    QWidget::keyPressEvent(e);
}

void ListWindow::closeEvent(QCloseEvent* e) {
    if (childOpen_) {
        // A window opened from this one is still running: it closes first.
        e->ignore();
        return;
    }
    beforeClose();
    if (!placementSection.isEmpty()) saveWindowPlacement(this, placementSection, kIniFile);
    end();
    e->accept();
}

void ListWindow::end() {
    if (ended_) return;
    ended_ = true;
    // End: the files through their counters, the response, the view.
    for (FileId f : files_)
        session_.close({f});
    const int response = engine_ ? engine_->localResponse() : kResponseCancelled;
    session_.g.response = response == kResponseNone ? kResponseCancelled : response;
    if (view_) view_->close();
    if (done_) {
        Done d = std::move(done_);
        done_ = nullptr;
        QTimer::singleShot(0, qApp, [d = std::move(d)] { d(); });
    }
}

} // namespace tarvel
