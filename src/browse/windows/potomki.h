// The window of the descendants list (Potomki): its layout, its buttons and its hooks; the
// list itself is declared in browse/lists/descendantslist.h.
#pragma once

#include <cstdint>
#include <string_view>

#include "browse/lists/descendantslist.h"
#include "browse/windows/listwindow.h"

class QPushButton;

namespace tarvel {

class PotomkiWindow : public ListWindow, private ListHooks {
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
    // ListHooks: "&Удалить" enabled only while the list has rows.
    void emptyPage() override;
    void rowsPage() override;
    void deleteCommand();
    void selectAndClose();

    DescendantsLocals locals_;
    QPushButton* delete_;
    QPushButton* select_;
    QPushButton* exit_;
};

} // namespace tarvel
