// The dog list: the dogs of the chosen breed in order of name or of owner surname, chosen by
// the tabs of a sheet, found by typing into a locator entry, filtered on registration (unless
// "Показать всех" is ticked) and on the recorded sex. From the highlighted dog it opens the
// offspring, show results, field-trial results and pedigree windows.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "browse/lists/doglist.h"
#include "browse/windows/listwindow.h"

class QCheckBox;
class QLabel;
class QLineEdit;
class QTabBar;

namespace tarvel {

// The windows the buttons of the dog list open: the real procedures unless a test puts others
// in their place.
struct DogBrowseProcedures {
    std::function<void(Session&, QWidget* caller, std::string_view pol, int64_t id, Done)> potomki;
    std::function<void(Session&, QWidget* caller, Done)> vystavki;
    std::function<void(Session&, QWidget* caller, Done)> ispyt;
    std::function<void(Session&, QWidget* caller, Done)> rodoslovnaya;
    // Ctrl+I: the window "Анализ родословной".
    std::function<void(Session&, QWidget* caller, Done)> analysis;
    // Ctrl+F: the window "Поиск собаки".
    std::function<void(Session&, QWidget* caller, Done)> search;
    // Ctrl+E: the window "Оценка по потомству" for the list's breed.
    std::function<void(Session&, QWidget* caller, Done)> progeny;
};
DogBrowseProcedures& dogBrowseProcedures();
// The real procedures (what dogBrowseProcedures() holds until someone replaces them).
DogBrowseProcedures defaultDogBrowseProcedures();

// The window of the dog list: its layout, its controls, and the hooks that keep them in step
// with the page; the list itself (declaration, locals, what it does with the buffers) is
// DogList.
class DogBrowse : public ListWindow, public DogList {
    Q_OBJECT
public:
    // Takes the breed from the PORODA buffer into the globals, then the request, then opens
    // DOGS and OCENKA through their use counters, and opens the window (it deletes itself when
    // closed).
    DogBrowse(Session& session, QWidget* caller, Done done);

    QLabel* breedLabel() const { return breedLabel_; }
    QLineEdit* breedEntry() const { return breedEntry_; }
    QTabBar* sheet() const { return sheet_; }
    QLineEdit* nameEntry() const { return nameEntry_; }
    QLineEdit* ownerEntry() const { return ownerEntry_; }
    QCheckBox* showAllBox() const { return showAll_; }
    QPushButton* potomkiButton() const { return potomki_; }
    QPushButton* vystavkiButton() const { return vystavki_; }
    QPushButton* ispytButton() const { return ispyt_; }
    QPushButton* rodoslovnayaButton() const { return rodoslovnaya_; }
    QPushButton* exitButton() const { return exit_; }
    QPushButton* selectButton() const { return select_; }
    QPushButton* deleteButton() const { return delete_; }

    // Whether the list shows a dog now and waits for no window it called (the frame's commands
    // need a highlighted dog and the list's buffers to themselves).
    bool showsDogs() { return refreshed() && !waitingForCall() && engine().rowCount() > 0; }
    // Calls `proc` for the highlighted dog as "Родословная" calls the pedigree: sync record,
    // the DOGS buffer and its DOG:KEY_NAME position saved and put back afterwards.
    void callForHighlightedDog(const Procedure& proc) { callKeepingDog(proc); }
    // Highlights the dog with row number `row` in DOGS (the search's), as the list highlights
    // a record it has just inserted: the dog is read, then the list locates on its position
    // in the current order. A dog the registration filter hides ticks "Показать всех" first.
    // Before the first refresh it waits for it.
    void highlightDog(int64_t row);

protected:
    void showEvent(QShowEvent* e) override;
    bool eventFilter(QObject* watched, QEvent* e) override;

private:
    // ListHooks: the sort order by the sheet's tab; the locator entry and the delete button
    // disabled on an empty page and enabled with rows; the entry emptied after every refresh
    // window (unless the user is typing into it).
    int chooseOrder() override;
    void emptyPage() override;
    void rowsPage() override;
    void refreshWindow(const BrowseEngine& engine) override;

    void buildLayout();
    QLineEdit* currentEntry() const;
    void typeIntoLocator(uint8_t ch);
    bool acceptLocator();
    void sortTabChanged();
    // Selects the tab `step` places on (wrapping round).
    void stepTab(int step);
    void showAllToggled(bool on);
    // "Потомки" and "Родословная": the DOGS buffer and its DOG:KEY_NAME position are saved
    // before the call and put back after it.
    void callKeepingDog(const Procedure& proc);
    // "Выставки" and "Испытания": afterwards the request goes back to the opening one.
    void callThenRefresh(const Procedure& proc);

    bool focusHanded_ = false;
    int64_t pendingHighlight_ = 0; // a dog to highlight after the first refresh
    // The locator entry holds text typed from the list that is not yet accepted or left.
    bool typing_ = false;

    QLabel* breedLabel_ = nullptr;
    QLineEdit* breedEntry_ = nullptr;
    QTabBar* sheet_ = nullptr;
    QLabel* findLabel_ = nullptr;
    QLineEdit* nameEntry_ = nullptr;
    QLineEdit* ownerEntry_ = nullptr;
    QCheckBox* showAll_ = nullptr;
    QLabel* allLabel_ = nullptr;
    QPushButton* potomki_ = nullptr;
    QPushButton* vystavki_ = nullptr;
    QPushButton* ispyt_ = nullptr;
    QPushButton* rodoslovnaya_ = nullptr;
    QPushButton* exit_ = nullptr;
    QPushButton* select_ = nullptr;
    QPushButton* delete_ = nullptr;
    QLabel* status_ = nullptr;
};

} // namespace tarvel
