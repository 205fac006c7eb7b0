// The window "Поиск собаки": one entry, and the dogs of every breed that what is typed finds
// (analysis/finddogs.h), found anew at every keystroke. For the highlighted dog it opens the
// dog list of its breed with that dog highlighted (Enter, a double click, "Список собак"), its
// pedigree ("Родословная") and its breeding analysis ("Анализ родословной").
#pragma once

#include <QWidget>

#include <functional>
#include <memory>
#include <vector>

#include "analysis/finddogs.h"
#include "browse/lists/foundlist.h"
#include "browse/windows/listwindow.h"
#include "shell/frame.h"

class QLabel;
class QLineEdit;
class QPushButton;

namespace tarvel {

class EmbeddedList;

// The search over `caller` (window-modal to it); returns at once, `done` runs when the window
// has closed (G_Response cancelled). Opens DOGS and PORODA through the session's use counters
// for as long as it runs.
void dogSearch(Session& session, QWidget* caller, Done done);

// The frame's command "Поиск собаки": the window in a session of its own.
std::vector<FrameCommand> searchFrameCommands(SessionFactory makeSession);

// The windows the buttons open, with the found dog in the session's DOGS buffer and its breed
// in the PORODA buffer and the breed globals: the real procedures unless a test puts others
// in their place. `dogList` gets the dog's row number, to highlight it.
struct DogSearchProcedures {
    std::function<void(Session&, QWidget* caller, int64_t row, Done)> dogList;
    std::function<void(Session&, QWidget* caller, Done)> rodoslovnaya;
    std::function<void(Session&, QWidget* caller, Done)> analysis;
};
DogSearchProcedures& dogSearchProcedures();
DogSearchProcedures defaultDogSearchProcedures();

class DogSearchWindow : public QWidget {
    Q_OBJECT
public:
    // How many dogs one search shows at most.
    static constexpr size_t kShown = 100;

    DogSearchWindow(Session& session, QWidget* caller, Done done);
    ~DogSearchWindow() override;

    QLineEdit* entry() const { return entry_; }
    EmbeddedList* results() const { return results_; }
    const FoundList& found() const { return found_; }
    QLabel* statusLabel() const { return status_; }
    QPushButton* listButton() const { return list_; }
    QPushButton* pedigreeButton() const { return pedigree_; }
    QPushButton* analysisButton() const { return analysis_; }
    QPushButton* closeButton() const { return close_; }

protected:
    void keyPressEvent(QKeyEvent* e) override;
    void closeEvent(QCloseEvent* e) override;
    bool eventFilter(QObject* watched, QEvent* e) override;

private:
    // A new search for the entry's text; the list shows its dogs from the first.
    void search();
    // The highlighted dog (the first when none is), or nullptr without dogs.
    const FoundRow* highlighted();
    // Calls `proc` for the highlighted dog: the dog read into the DOGS buffer, its breed into
    // the PORODA buffer and the breed globals; the buffers and globals put back afterwards.
    void callForDog(const std::function<void(QWidget* caller, int64_t row, Done)>& proc);
    void buttonsFollow();

    Session& s_;
    Done done_;
    analysis::FoundTexts texts_;
    FoundList found_;
    bool more_ = false;
    bool calling_ = false;
    bool ended_ = false;
    bool unreadable_ = false; // a search failed: the window is going
    QLineEdit* entry_ = nullptr;
    EmbeddedList* results_ = nullptr;
    QLabel* status_ = nullptr;
    QPushButton* list_ = nullptr;
    QPushButton* pedigree_ = nullptr;
    QPushButton* analysis_ = nullptr;
    QPushButton* close_ = nullptr;
};

} // namespace tarvel
