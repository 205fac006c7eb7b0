// The dog list without its window: the dogs of the breed in G_Poroda in order of name or of
// owner surname, filtered on registration (unless the show-all switch is on) and on the
// recorded sex, with the grade joined; its locals l_data, flt and the computed LOC:INI; and
// what the list does with the record buffers at the engine's hooks (the record of an empty
// page, the locator text kept and blanked after every refresh window). The window adds its
// controls on top (browse/windows/dogbrowse.h); the tests and benchmarks of the engine use
// this class as it is.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "browse/engine/listdecl.h"
#include "browse/engine/listhooks.h"
#include "records/session.h"

namespace tarvel {

class DogList : public ListHooks {
public:
    // Name order and owner order, as chooseOrder answers them.
    static constexpr int kNameOrder = 1;
    static constexpr int kOwnerOrder = 2;

    // `session` must outlive the list. Not copyable: the declaration points at this object.
    explicit DogList(Session& session);
    DogList(const DogList&) = delete;
    DogList& operator=(const DogList&) = delete;

    const ListDecl& decl() const { return decl_; }

    // The bound locals: l_data, flt and LOC:INI (raw Windows-1251).
    uint8_t lData() const { return lData_; }
    uint8_t flt() const { return flt_; }
    const std::string& locIni() const { return locIni_; }
    // The last text taken from the locator field of a sort order (1 name, 2 owner), raw.
    const std::string& locatorText(int order) const { return locatorText_[size_t(order - 1)]; }

    // The show-all switch ("Показать всех"): its value, and l_data with it.
    void setShowAll(bool on);
    // The sort order the next refresh window takes (the sheet's tab).
    void setOrder(int order) { order_ = order == kOwnerOrder ? kOwnerOrder : kNameOrder; }
    int order() const { return order_; }

    // The sex condition of the DOGS buffer: "КОБЕЛЬ" with the male switch on, or "СУКА" with
    // the female switch on, exactly, trailing blanks ignored.
    bool sexCondition() const;

    // The empty page's record: the buffer cleared, then the dog whose breed number is the
    // numeric value of DOG:VRKOS (0, the buffer being blank) and whose name is blank read by
    // DOG:KEY_NAME; the buffer cleared again when there is none.
    void emptyPageRecord();

    // ListHooks
    int chooseOrder() override { return order_; }
    void emptyPage() override { emptyPageRecord(); }
    // The locator field of the current order is kept as that order's locator text and
    // blanked in the buffer; on an empty page the buffer first gets the empty page's record
    // again (the reads that built the key distribution may have left another record there).
    void refreshWindow(const BrowseEngine& engine) override;
    std::string popupText(bool hasRows) override;

private:
    Session& session_;
    ListDecl decl_;
    uint8_t lData_ = 0;        // l_data: the show-all switch as the last record saw it
    uint8_t flt_ = 0;          // flt: the sex condition of the record being read
    uint8_t showAllValue_ = 0; // the switch's own value
    uint8_t male_ = 1;
    uint8_t female_ = 1;
    std::string locIni_ = std::string(30, ' ');
    std::string iniScratch_; // LOC:INI as computed, before it is padded into locIni_
    std::array<std::string, 2> locatorText_;
    int order_ = kNameOrder;
};

} // namespace tarvel
