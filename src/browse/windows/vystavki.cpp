#include "browse/windows/vystavki.h"

#include <QLabel>

#include "browse/windows/display.h"
#include "browse/windows/procedures.h"
#include "shell/picturebox.h"

namespace tarvel {

namespace {

// The hidden values of a row: what record from row puts back.
enum Hidden { kDate, kNaim, kEksp, kKocen, kNsob, kOcenka, kNoce, kKlass, kNkla, kHiddenCount };

int64_t number(const std::string& s) {
    return std::stoll(s);
}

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
    Session* s = &this->session();
    const FileDef& vys = fileDef(FileId::VYSTAV);
    const int nsob = fieldIndex(vys, "VYS:NSOB");
    const int keyNsob = keyIndex(vys, "VYS:KEY_NSOB");

    // VYSTAV by VYS:KEY_NSOB, limited to the dog's number, which is the key's only
    // component; the filter holds every record to VYS:NSOB = DOG:ID as it is read.
    StoreViewSpec vs;
    vs.base = FileId::VYSTAV;
    vs.orderKeys = {keyNsob};
    vs.rangeComponents = {1};
    vs.filter = [s] { return s->vystav.nsob() == s->dog.id(); };
    vs.lookups = {
        {FileId::KLASS, fieldIndex(vys, "VYS:KLASS_"),
         keyIndex(fileDef(FileId::KLASS), "KLA:KEY_NKLA"),
         fieldIndex(fileDef(FileId::KLASS), "KLA:NKLA")},
        {FileId::OCENKA, fieldIndex(vys, "VYS:OCENKA_"),
         keyIndex(fileDef(FileId::OCENKA), "OCE:KEY_NOCE"),
         fieldIndex(fileDef(FileId::OCENKA), "OCE:NOCE")},
    };

    ListSpec ls;
    ls.base = FileId::VYSTAV;
    // The step locator works on VYS:NSOB, the same in every row; no thumb distribution.
    ls.orders = {{keyNsob, nsob, DistributionKind::None}};
    ls.readAhead = false;
    ls.rangeField = nsob;
    ls.rangeSource = [s] { return s->dog.id(); };
    ls.setRangeSource = [s](int64_t v) { s->dog.setId(v); };
    // VYS:KOCEN is shown from its bytes, so that a damaged digit shows as one.
    const uint16_t kocenAt = vys.fields[size_t(fieldIndex(vys, "VYS:KOCEN"))].offset;
    ls.rowFromRecord = [s, kocenAt](Row& r) {
        const VystavRec& v = s->vystav;
        r.cells = {
            formatDayD5(v.date()),
            displayText(v.naimBytes(), 30),
            displayText(v.ekspBytes(), 20),
            // The joins leave a blank buffer when they find nothing: a blank text.
            displayText(s->ocenka.ocenkaBytes(), 15),
            formatDecimal(v.data() + kocenAt, 2, 3),
            displayText(s->klass.klassBytes(), 10),
        };
        r.hidden.assign(kHiddenCount, {});
        r.hidden[kDate] = std::to_string(v.date());
        r.hidden[kNaim] = std::string(v.naimBytes());
        r.hidden[kEksp] = std::string(v.ekspBytes());
        r.hidden[kKocen] = std::to_string(v.kocen());
        r.hidden[kNsob] = std::to_string(v.nsob());
        r.hidden[kOcenka] = std::string(s->ocenka.ocenkaBytes());
        r.hidden[kNoce] = std::to_string(s->ocenka.noce());
        r.hidden[kKlass] = std::string(s->klass.klassBytes());
        r.hidden[kNkla] = std::to_string(s->klass.nkla());
    };
    ls.recordFromRow = [s](const Row& r) {
        s->vystav.setDate(int32_t(number(r.hidden[kDate])));
        s->vystav.setNaimBytes(r.hidden[kNaim]);
        s->vystav.setEkspBytes(r.hidden[kEksp]);
        s->vystav.setKocen(number(r.hidden[kKocen]));
        s->vystav.setNsob(number(r.hidden[kNsob]));
        s->ocenka.setOcenkaBytes(r.hidden[kOcenka]);
        s->ocenka.setNoce(number(r.hidden[kNoce]));
        s->klass.setKlassBytes(r.hidden[kKlass]);
        s->klass.setNkla(number(r.hidden[kNkla]));
    };
    ls.popupText = [this](bool hasRows) { return popupText(hasRows); };
    ls.popupCommand = [this](int entry) { popupCommand(entry); };
    setupEngine(std::move(vs), std::move(ls));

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
