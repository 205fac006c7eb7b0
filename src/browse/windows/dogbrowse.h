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
};
DogBrowseProcedures& dogBrowseProcedures();
// The real procedures (what dogBrowseProcedures() holds until someone replaces them).
DogBrowseProcedures defaultDogBrowseProcedures();

class DogBrowse : public ListWindow {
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

    // The bound locals: l_data, flt and LOC:INI (raw Windows-1251).
    uint8_t lData() const { return lData_; }
    uint8_t flt() const { return flt_; }
    const std::string& locIni() const { return locIni_; }
    // The last text taken from the locator entry of a sort order (1 name, 2 owner), raw.
    const std::string& locatorText(int order) const { return locatorText_[size_t(order - 1)]; }

    // The sex condition of the DOGS buffer: "КОБЕЛЬ" with the male switch on, or "СУКА" with
    // the female switch on, exactly, trailing blanks ignored.
    bool sexCondition() const;

protected:
    void showEvent(QShowEvent* e) override;
    bool eventFilter(QObject* watched, QEvent* e) override;

private:
    void buildLayout();
    QLineEdit* currentEntry() const;
    void typeIntoLocator(uint8_t ch);
    bool acceptLocator();
    void emptyPageRecord();
    void sortTabChanged();
    void showAllToggled(bool on);
    // "Потомки" and "Родословная": the DOGS buffer and its DOG:KEY_NAME position are saved
    // before the call and put back after it.
    void callKeepingDog(const Procedure& proc);
    // "Выставки" and "Испытания": afterwards the request goes back to the opening one.
    void callThenRefresh(const Procedure& proc);

    int keyName_;
    int keyFam_;
    // Bound locals and switches.
    uint8_t lData_ = 0;        // l_data: the show-all switch as the last record saw it
    uint8_t flt_ = 0;          // flt: the sex condition of the record being read
    uint8_t showAllValue_ = 0; // the check box's own value
    uint8_t male_ = 1;
    uint8_t female_ = 1;
    std::string locIni_;
    std::array<std::string, 2> locatorText_;
    bool focusHanded_ = false;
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
