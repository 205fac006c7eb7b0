#include "browse/windows/ispyt.h"

#include "browse/windows/display.h"
#include "browse/windows/procedures.h"
#include "shell/picturebox.h"

namespace tarvel {

namespace {

// The hidden values of a row, in the order of the display row.
constexpr size_t kDate = 0, kNaim = 1, kEksp = 2, kR1 = 3, kSumma = 16;
constexpr size_t kColours = size_t(IspytWindow::kHiddenColours);
constexpr size_t kStepen = kColours + 4, kNsob = kStepen + 1, kHiddenCount = kNsob + 1;
static_assert(kR1 + 13 == kSumma && kSumma + 1 == kColours);

// No colour of its own: the cell is drawn in the list's usual colours.
constexpr int kNoColour = -1;

int64_t number(const std::string& s) {
    return std::stoll(s);
}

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
    Session* s = &this->session();
    const FileDef& isp = fileDef(FileId::ISPYT);
    const int nsob = fieldIndex(isp, "ISP:NSOB");
    const int keyNsob = keyIndex(isp, "ISP:KEY_NSOB");
    // Where the scores (ISP:R1 .. ISP:R13, two bytes each, one after another) and the total
    // lie in the record, for showing them from their bytes.
    const uint16_t r1At = isp.fields[size_t(fieldIndex(isp, "ISP:R1"))].offset;
    const uint16_t summaAt = isp.fields[size_t(fieldIndex(isp, "ISP:SUMMA"))].offset;

    // ISPYT alone by ISP:KEY_NSOB, limited to the dog's number, the key's only component;
    // the filter holds every record to ISP:NSOB = DOG:ID as it is read.
    StoreViewSpec vs;
    vs.base = FileId::ISPYT;
    vs.orderKeys = {keyNsob};
    vs.rangeComponents = {1};
    vs.filter = [s] { return s->ispyt.nsob() == s->dog.id(); };

    ListSpec ls;
    ls.base = FileId::ISPYT;
    ls.orders = {{keyNsob, nsob, DistributionKind::None}};
    ls.readAhead = false;
    ls.rangeField = nsob;
    ls.rangeSource = [s] { return s->dog.id(); };
    ls.setRangeSource = [s](int64_t v) { s->dog.setId(v); };
    ls.rowFromRecord = [s, r1At, summaAt](Row& r) {
        const IspytRec& t = s->ispyt;
        r.cells.clear();
        r.cells.push_back(formatDayD5(t.date()));
        r.cells.push_back(displayText(t.naimBytes(), 25));
        r.cells.push_back(displayText(t.ekspBytes(), 19));
        for (int i = 1; i <= 13; ++i)
            r.cells.push_back(formatDecimal(t.data() + r1At + 2 * (i - 1), 2, 2));
        // The stored total, as it is: the element scores are not added up.
        r.cells.push_back(formatDecimal(t.data() + summaAt, 2, 4));
        r.cells.push_back(displayText(t.stepenBytes(), 12));

        r.hidden.assign(kHiddenCount, {});
        r.hidden[kDate] = std::to_string(t.date());
        r.hidden[kNaim] = std::string(t.naimBytes());
        r.hidden[kEksp] = std::string(t.ekspBytes());
        for (int i = 1; i <= 13; ++i)
            r.hidden[kR1 + size_t(i - 1)] = std::to_string(t.r(i));
        r.hidden[kSumma] = std::to_string(t.summa());
        for (size_t c = 0; c < 4; ++c)
            r.hidden[kColours + c] = std::to_string(kNoColour);
        r.hidden[kStepen] = std::string(t.stepenBytes());
        r.hidden[kNsob] = std::to_string(t.nsob());
    };
    ls.recordFromRow = [s](const Row& r) {
        IspytRec& t = s->ispyt;
        t.setDate(int32_t(number(r.hidden[kDate])));
        t.setNaimBytes(r.hidden[kNaim]);
        t.setEkspBytes(r.hidden[kEksp]);
        for (int i = 1; i <= 13; ++i)
            t.setR(i, number(r.hidden[kR1 + size_t(i - 1)]));
        t.setSumma(number(r.hidden[kSumma]));
        t.setStepenBytes(r.hidden[kStepen]);
        t.setNsob(number(r.hidden[kNsob]));
    };
    ls.popupText = [this](bool hasRows) { return popupText(hasRows); };
    ls.popupCommand = [this](int entry) { popupCommand(entry); };
    setupEngine(std::move(vs), std::move(ls));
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
