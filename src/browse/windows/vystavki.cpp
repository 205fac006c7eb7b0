#include "browse/windows/vystavki.h"

#include <QLabel>

#include "browse/lists/showlist.h"
#include "browse/windows/procedures.h"
#include "shell/picturebox.h"

namespace tarvel {

namespace {

ListColumn column(const char* title, int width, Qt::Alignment align, Qt::Alignment titleAlign,
                  const char* group = "") {
    ListColumn c;
    c.title = QString::fromUtf8(title);
    c.width = width;
    c.align = align;
    c.titleAlign = titleAlign;
    c.group = QString::fromUtf8(group);
    c.resizable = true;
    c.fixed = false;
    c.rightBorder = true;
    return c;
}

} // namespace

VystavkiWindow::VystavkiWindow(Session& session, QWidget* caller, Done done)
    : ResultList(session, caller, {FileId::DOGS, FileId::KLASS, FileId::OCENKA, FileId::VYSTAV},
                 std::move(done), QStringLiteral("Выставки"), QSize(438, 287)) {
    // VYSTAV by VYS:KEY_NSOB, limited to the dog's number, which is the key's only
    // component; the filter holds every record to VYS:NSOB = DOG:ID as it is read.
    setupEngine(showList(this->session()), *this);

    const auto C = Qt::AlignHCenter, L = Qt::AlignLeft;
    list_->setColumns({
        // The date sits alone under an untitled group 35 units wide; its own 10 units
        // could not hold a date, so the column takes the group's width.
        column("Дата", 35, C, C),
        column("Наименование выставки", 90, L, C),
        column("ФИО эксперта", 77, L, C),
        column("Экстерьер", 60, L, C, "Оценка"),
        // The group "Оценка" is 87 units wide, 17 more than its two columns; they go to
        // "Комп.", whose 10 units could not hold a number of three positions.
        column("Комп.", 27, C, C, "Оценка"),
        column("    Класс", 41, L, L),
    });
    list_->setStatusMessage(QStringLiteral("Browsing Records"));
    list_->setStatusTip(list_->statusMessage());

    auto* picture = new PictureBox(QStringLiteral("Выставка.jpg"), this);
    auto* status = new QLabel(list_->statusMessage(), this);
    status->setFrameShape(QFrame::StyledPanel);

    place(list_, QRect(20, 7, 348, 180), GrowWidth | GrowHeight);
    addButtons(QRect(122, 83, 40, 12), Stay, QRect(318, 193, 40, 12), FollowRight | FollowBottom);
    place(picture, QRect(20, 196, 260, 80), FollowBottom);
    place(status, QRect(0, 278, 438, 9), GrowWidth | FollowBottom);
    finishSetup();
}

VystavkiWindow* openVystavki(Session& session, QWidget* caller, Done done) {
    auto* w = new VystavkiWindow(session, caller, std::move(done));
    // No placement section: the window opens at its designed place and size every time.
    w->openAtDesignedPlace();
    return w;
}

void Vystavki(Session& session, QWidget* caller, Done done) {
    openVystavki(session, caller, std::move(done));
}

} // namespace tarvel
