#include "browse/windows/ispyt.h"

#include "browse/windows/procedures.h"
#include "shell/picturebox.h"

namespace tarvel {

namespace {

ListColumn column(QString title, int width, Qt::Alignment align, bool fixed, bool resizable,
                  const QString& group = {}) {
    ListColumn c;
    c.title = std::move(title);
    c.width = width;
    c.align = align;
    c.titleAlign = Qt::AlignHCenter;
    c.group = group;
    c.fixed = fixed;
    c.resizable = resizable;
    c.rightBorder = true;
    return c;
}

} // namespace

IspytWindow::IspytWindow(Session& session, QWidget* caller, Done done)
    : ResultList(session, caller, {FileId::DOGS, FileId::ISPYT}, std::move(done),
                 QStringLiteral("Испытания"), QSize(440, 288)) {
    // ISPYT alone by ISP:KEY_NSOB, limited to the dog's number, the key's only component;
    // the filter holds every record to ISP:NSOB = DOG:ID as it is read.
    setupEngine(trialList(this->session(), colours_), *this);
    placementSection = QStringLiteral("Ispyt");

    const auto C = Qt::AlignHCenter, L = Qt::AlignLeft;
    const QString scores = QStringLiteral("Расценка по элементам работы");
    // The date, the name, the expert and the fourteen score columns stay in place when the
    // list scrolls sideways; the element scores and the total cannot be resized.
    std::vector<ListColumn> columns = {
        column(QStringLiteral("Дата"), 40, C, true, true),
        column(QStringLiteral("Наименование"), 70, L, true, true),
        column(QStringLiteral("ФИО эксперта"), 50, L, true, true),
    };
    for (int i = 1; i <= 13; ++i) {
        ListColumn c = column(QString::number(i), 10, L, true, false, scores);
        // A score of three digits does not fit two positions: it is shown in full over the
        // cell's padding rather than cut to two digits.
        c.overflowPadding = true;
        columns.push_back(c);
    }
    columns.push_back(column(QStringLiteral("Сумма"), 31, C, true, false, scores));
    ListColumn diploma = column(QStringLiteral("  Диплом"), 80, L, false, true);
    diploma.indent = 11; // the data only; the heading stays centred
    columns.push_back(diploma);
    list_->setColumns(std::move(columns));

    place(list_, QRect(8, 7, 424, 182), GrowWidth | GrowHeight);
    place(new PictureBox(QStringLiteral("Заяц.jpg"), this), QRect(8, 196, 112, 84), FollowBottom);
    place(new PictureBox(QStringLiteral("Лисица.jpg"), this), QRect(128, 196, 112, 84),
          FollowBottom);
    addButtons(QRect(346, 196, 40, 12), FollowRight | FollowBottom, QRect(392, 196, 40, 12),
               FollowRight | FollowBottom);
    finishSetup();
}

IspytWindow* openIspyt(Session& session, QWidget* caller, Done done) {
    auto* w = new IspytWindow(session, caller, std::move(done));
    // Opens at its designed place, then moves to where it was last closed.
    w->openAtDesignedPlace();
    return w;
}

void Ispyt(Session& session, QWidget* caller, Done done) {
    openIspyt(session, caller, std::move(done));
}

} // namespace tarvel
