// The life of a list window around the paging engine: it takes over the request, opens its
// data files through the use counters before any window shows (so a failed open never shows
// one), opens and places its window, hands the list's events to the engine, reacts to typed
// characters and alerted keys, offers the insert and delete commands, and at the end closes
// its files, stores its placement and leaves its response.
//
// A list called from another window is window-modal to it; the caller does not wait in a
// nested event loop but continues in the callback it passed, once this window has closed.
#pragma once

#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>
#include <vector>

#include "browse/engine/engine.h"
#include "browse/engine/storeview.h"
#include "browse/windows/listbox.h"
#include "records/session.h"

class QPushButton;

namespace tarvel {

// What a caller runs after the procedure it called has finished.
using Done = std::function<void()>;
// A procedure that opens a window over `caller` and calls `done` when it has finished.
using Procedure = std::function<void(QWidget* caller, Done done)>;

enum class LocatorKind { None, Step, Entry };

class ListWindow : public QWidget {
    Q_OBJECT
public:
    ~ListWindow() override;

    Session& session() { return session_; }
    BrowseEngine& engine() { return *engine_; }
    ListBox* list() const { return list_; }
    StoreView& view() { return *view_; }
    // Whether the first refresh has happened.
    bool refreshed() const { return refreshed_; }
    // Whether a window this one called is still open (this one waits for it).
    bool waitingForCall() const { return childOpen_; }

    // Calls `proc` over this window; when it has finished, `after` runs and this window
    // regains the focus (rebuilding its page around the highlighted record).
    void callProcedure(const Procedure& proc, std::function<void()> after = {});
    // The window gained the focus: forced refresh, refresh window.
    void gainedFocus();

    // The exit button: sync record, response cancelled, close.
    void exitCancelled();

protected:
    // Start: the request taken over from G_Request, G_Request and G_Response cleared, then
    // the files opened in order through their use counters (the program may stop here).
    ListWindow(Session& session, QWidget* caller, std::vector<FileId> files, Done done);

    // Builds the view and the engine from the list's declaration, with the window's hooks
    // (none: the engine's defaults). Call once, from the derived constructor.
    void setupEngine(const ListDecl& decl, ListHooks& hooks);
    void setupEngine(const ListDecl& decl) { setupEngine(decl, noHooks_); }
    // Opens the window: shows it, restores its placement when it has a section.
    void openWindow();

    // The placement section ("" for a window that always opens as designed).
    QString placementSection;
    // Which keys the list alerts, and what answers them.
    bool alertInsert = false;
    bool alertDelete = false;
    LocatorKind locator = LocatorKind::Step;
    std::function<void()> updateProcedure; // insert/delete commands call it (null: none)
    // Entry locators: the dog list takes typed characters itself.
    std::function<void(uint8_t ch)> entryLocator;

    // Reactions the derived window may extend.
    virtual void keyPress(ListKey key, uint8_t ch);
    virtual void beforeClose() {}

    void showEvent(QShowEvent* e) override;
    void changeEvent(QEvent* e) override;
    void closeEvent(QCloseEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;

    ListBox* list_ = nullptr;

    // The end of the window's life: files closed through their counters, response set, view
    // closed. Runs once; a window that owns its session calls it before the session goes.
    void end();

private:
    Session& session_;
    std::vector<FileId> files_;
    Done done_;
    std::unique_ptr<StoreView> view_;
    ListHooks noHooks_;
    std::unique_ptr<BrowseEngine> engine_;
    bool refreshed_ = false;
    bool ended_ = false;
    bool focusPending_ = false;
    bool childOpen_ = false;
    bool closePending_ = false; // a read error asked to close while a child was open
    int openingRequest_ = 0;
};

} // namespace tarvel
