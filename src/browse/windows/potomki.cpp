/*
 * Shows the list of descendants for a given `pol` and `id`. The constructor builds the engine, the
 * columns and the buttons; open() then shows the window, and the first page is read from the
 * base's showEvent(). Files, paging, closing and the callback are left to ListWindow. Added here
 * are the state of the delete button, which follows the page hooks, and the commands to delete and
 * to select, which keys and buttons share.
 */
#include "browse/windows/potomki.h"

#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>

#include "browse/windows/procedures.h"
#include "shell/dialogunits.h"
#include "shell/picturebox.h"

namespace tarvel {

// The base constructor takes over the request and opens DOGS, then OCENKA. locals_ is filled in
// the initialiser list because the body builds the list declaration from it.
PotomkiWindow::PotomkiWindow(Session& session, QWidget* caller, std::string_view pol, int64_t id,
                             Done done)
    : ListWindow(session, caller, {FileId::DOGS, FileId::OCENKA}, std::move(done)),
      locals_(descendantsLocals(pol, id)) {
    setWindowTitle(QStringLiteral("Потомки"));
    QFont f = font();
    f.setFamily(QStringLiteral("Times New Roman Cyr"));
    setFont(f);

    // The window passes itself as the hooks. The first refresh waits for showEvent(), by which
    // time the button the hooks switch exists.
    setupEngine(descendantsList(session, session.g, locals_), *this);
    // Placement is neither restored nor saved: placementSection stays empty.
    alertDelete = true;
    locator = LocatorKind::Step;

    auto col = [](const char* title, int width, Qt::Alignment align,
                  std::optional<Qt::Alignment> titleAlign, int maxChars, int line = 1,
                  const char* group = nullptr) {
        ListColumn c;
        c.title = QString::fromUtf8(title);
        c.width = width;
        c.align = align;
        if (titleAlign) c.titleAlign = *titleAlign;
        c.maxChars = maxChars;
        c.line = line;
        if (group) c.group = QString::fromUtf8(group);
        return c;
    };
    const auto left = Qt::AlignLeft, right = Qt::AlignRight, centre = Qt::AlignHCenter;
    // Left empty, so col() keeps the title alignment ListColumn starts with.
    const std::optional<Qt::Alignment> byDefault;
    // "Кличка" and "Владелец" occur twice: under the group heading they belong to the mate,
    // without it to the offspring.
    std::vector<ListColumn> cols = {
        col("Кличка", 43, left, byDefault, 20, 1, "с кем вязана"),
        col("Владелец", 80, left, byDefault, 20, 1, "с кем вязана"),
        col("Зв.", 15, right, left, 15),
        col("Кличка", 42, left, centre, 30),
        col("ВПКОС", 44, left, centre, 12),
        col("Свидет.  №", 44, left, centre, 15),
        col("рожд.", 33, left, centre, 0),
        col("Владелец", 49, left, centre, 30),
        col("Экстерьер", 39, left, centre, 15, 2),
        col("Полев. дипл.", 30, left, byDefault, 30, 2),
    };
    cols.back().rightBorder = false;
    cols.back().resizable = false;
    list_->setColumns(std::move(cols));

    auto* picture = new PictureBox(QStringLiteral("потомки.jpg"), this);
    delete_ = new QPushButton(QStringLiteral("&Удалить"), this);
    select_ = new QPushButton(QStringLiteral("&Select"), this);
    exit_ = new QPushButton(QStringLiteral("Выход"), this);
    // Stays disabled until rowsPage() reports a page with rows.
    delete_->setEnabled(false);
    // Must follow setupEngine(), which creates the engine and gives it the opening request.
    if (engine().openingRequest() != kRequestSelect) {
        select_->hide();
        select_->setEnabled(false);
    }

    // The units are measured from the font set above, so the font has to be chosen before any size
    // is.
    const DialogUnits du(font());
    list_->setMinimumSize(du.toPixels(QSize(200, 100)));
    picture->setFixedSize(du.toPixels(QSize(88, 66)));
    for (QPushButton* b : {delete_, select_, exit_})
        b->setMinimumWidth(du.toPixelsX(45));

    auto* box = new QVBoxLayout(this);
    box->setContentsMargins(du.toPixelsX(7), du.toPixelsY(7), du.toPixelsX(7), du.toPixelsY(7));
    box->setSpacing(du.toPixelsY(5));
    box->addWidget(list_, 1);
    auto* bottom = new QHBoxLayout;
    bottom->addWidget(picture);
    bottom->addStretch(1);
    for (QPushButton* b : {delete_, select_, exit_})
        bottom->addWidget(b, 0, Qt::AlignBottom);
    box->addLayout(bottom);

    connect(delete_, &QPushButton::clicked, this, [this] { deleteCommand(); });
    connect(select_, &QPushButton::clicked, this, [this] { selectAndClose(); });
    connect(exit_, &QPushButton::clicked, this, [this] { exitCancelled(); });

    resize(du.toPixels(QSize(382, 262)));
}

void PotomkiWindow::emptyPage() {
    // With no rows there is nothing highlighted to delete.
    delete_->setEnabled(false);
}

void PotomkiWindow::rowsPage() {
    delete_->setEnabled(true);
}

void PotomkiWindow::deleteCommand() {
    // No update procedure is attached: nothing is deleted and the page is read again,
    // the highlight staying on the same offspring.
    if (engine().rowCount() == 0) return;
    engine().syncRecord();
    engine().deleteCommand(nullptr);
}

void PotomkiWindow::selectAndClose() {
    engine().syncRecord();
    // Set before close(), because the base's end() copies the local response to the session while
    // closing; otherwise the initial kResponseCancelled would be left.
    engine().setLocalResponse(kResponseCompleted);
    close();
}

void PotomkiWindow::keyPress(ListKey key, uint8_t ch) {
    const bool hasRows = engine().rowCount() > 0;
    // Handled before the base so that the key does the same as the button. The return skips the
    // base, so the new selection is posted here.
    if (key == ListKey::Delete && hasRows) {
        deleteCommand();
        engine().postNewSelection();
        return;
    }
    // The base does nothing for a double click. It selects only when the window was opened for
    // selection; otherwise it falls through.
    if (key == ListKey::DoubleClick && hasRows && engine().openingRequest() == kRequestSelect) {
        selectAndClose();
        return;
    }
    ListWindow::keyPress(key, ch);
}

PotomkiWindow* PotomkiWindow::open(Session& session, QWidget* caller, std::string_view pol,
                                   int64_t id, Done done) {
    // The window deletes itself on closing, so the returned pointer is valid only until then.
    // Showing it after construction lets the first refresh reach a finished object.
    auto* w = new PotomkiWindow(session, caller, pol, id, std::move(done));
    w->openWindow();
    return w;
}

void Potomki(Session& session, QWidget* caller, std::string_view pol, int64_t id, Done done) {
    // Returns at once; `done` runs later from the event loop, after the window has ended.
    PotomkiWindow::open(session, caller, pol, id, std::move(done));
}

} // namespace tarvel
