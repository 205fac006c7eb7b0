// A list box on the paging engine inside another window (not a list window of its own): the
// engine pages through a view as a list declaration says, and every scroll request, thumb
// drag and selection of the list box goes to it, as in a list window.
#pragma once

#include <QWidget>

#include <memory>

#include "browse/engine/engine.h"
#include "browse/engine/listhooks.h"
#include "browse/windows/listbox.h"

namespace tarvel {

// A column of `width` dialog units with its data aligned so (its heading centred).
ListColumn listColumn(const QString& title, int width, Qt::Alignment align = Qt::AlignLeft);

class EmbeddedList : public QWidget {
    Q_OBJECT
public:
    EmbeddedList(Session& session, QWidget* parent = nullptr);
    ~EmbeddedList() override;

    ListBox* list() const { return list_; }
    // Null until start.
    BrowseEngine* engine() const { return engine_.get(); }

    // (Re)starts the engine over `view` and `decl` and shows the first page (at once when the
    // list is shown, else when it is). `view` and the values `decl` points at must outlive
    // the list or its next start.
    void start(View& view, const ListDecl& decl);

protected:
    void showEvent(QShowEvent* e) override;

private:
    void firstRefresh();

    Session& session_;
    ListBox* list_;
    ListHooks hooks_; // the defaults: order 1, no popup
    std::unique_ptr<BrowseEngine> engine_;
    bool refreshed_ = false;
};

} // namespace tarvel
