// The descendants list: the offspring of one dog within the chosen breed (the dogs whose
// father, for a male, or whose mother, otherwise, is that dog), in order of birth date, each
// with the other parent of its litter and that parent's owner.
//
// The view, the display row and the locals are built by Qt-free functions, shared by the
// window and the benchmark.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "browse/engine/engine.h"
#include "browse/engine/storeview.h"
#include "browse/windows/listwindow.h"

class QPushButton;

namespace tarvel {

// The names the list binds while it is open.
struct DescendantsLocals {
    std::string lPol = std::string(6, ' ');    // l_pol, STRING(6), raw Windows-1251
    int64_t lId = 0;                           // l_id, DECIMAL(5,0)
    uint8_t lRod = 1;                          // l_rod: 1 the mate is the father, 2 the mother
    int lSob = -1;                             // l_sob: the DOGS field it stands for
    std::string lKl = std::string(20, ' ');    // l_kl, the mate's name of the row being built
    std::string lFm = std::string(20, ' ');    // l_fm, the mate's owner
    std::string locIni = std::string(30, ' '); // LOC:INI, the offspring's own owner
};

// l_pol and l_id from the parameters; l_sob and l_rod chosen by the sex: DOG:FATHER_ and 2
// when l_pol is "КОБЕЛЬ" (exact letters, trailing blanks ignored), DOG:MOTHER_ and 1 for any
// other text.
DescendantsLocals descendantsLocals(std::string_view pol, int64_t id);

// The view: DOGS in DOG:KEY_DATAR limited to the breed, the filter
// "DOG:PORODA_ = G_Poroda AND (l_sob = l_id)" tested on every record read, the store's
// internal index on l_sob's field hinted with l_id, and OCENKA outer-joined.
StoreViewSpec descendantsViewSpec(FileSet& files, const Globals& g, const DescendantsLocals& l);

// The list: one sort order (step locator on DOG:DATA_ROD, no key distribution), range
// DOG:PORODA_ from G_Poroda, read-ahead, rows built with dogParent for the mate.
// `files`, `g` and `l` must outlive the list.
ListSpec descendantsListSpec(FileSet& files, Globals& g, DescendantsLocals& l);

// The row's hidden values, in this order.
enum DescendantsHidden {
    kHidKl,
    kHidFm,
    kHidSvid,
    kHidName,
    kHidVrkos,
    kHidSvidet,
    kHidDataRod,
    kHidIni,
    kHidOcenka,
    kHidDiplom,
    kHidId,
    kHidPoroda,
    kHidNoce,
    kHidCount
};

class PotomkiWindow : public ListWindow {
    Q_OBJECT
public:
    // Opens the list of the offspring of dog `id` over `caller` and returns the window (owned
    // by Qt: it deletes itself when closed). `pol`: raw Windows-1251 bytes of its DOG:POL.
    static PotomkiWindow* open(Session& session, QWidget* caller, std::string_view pol, int64_t id,
                               Done done);

    const DescendantsLocals& locals() const { return locals_; }
    QPushButton* deleteButton() const { return delete_; }
    QPushButton* selectButton() const { return select_; }
    QPushButton* exitButton() const { return exit_; }

protected:
    void keyPress(ListKey key, uint8_t ch) override;

private:
    PotomkiWindow(Session& session, QWidget* caller, std::string_view pol, int64_t id, Done done);
    void deleteCommand();
    void selectAndClose();

    DescendantsLocals locals_;
    QPushButton* delete_;
    QPushButton* select_;
    QPushButton* exit_;
};

} // namespace tarvel
