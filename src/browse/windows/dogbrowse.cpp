#include "browse/windows/dogbrowse.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabBar>
#include <QVBoxLayout>
#include <QValidator>

#include <memory>

#include "browse/windows/display.h"
#include "browse/windows/procedures.h"
#include "print/rodoslovnaya.h"
#include "records/codec.h"
#include "shell/core/updates.h"
#include "shell/dialogunits.h"
#include "shell/picturebox.h"

namespace tarvel {

DogBrowseProcedures defaultDogBrowseProcedures() {
    DogBrowseProcedures p;
    p.potomki = [](Session& s, QWidget* caller, std::string_view pol, int64_t id, Done done) {
        Potomki(s, caller, pol, id, std::move(done));
    };
    p.vystavki = [](Session& s, QWidget* caller, Done done) {
        Vystavki(s, caller, std::move(done));
    };
    p.ispyt = [](Session& s, QWidget* caller, Done done) { Ispyt(s, caller, std::move(done)); };
    p.rodoslovnaya = [](Session& s, QWidget* caller, Done done) {
        Rodoslovnaya(s, caller, std::move(done));
    };
    return p;
}

DogBrowseProcedures& dogBrowseProcedures() {
    static DogBrowseProcedures procedures = defaultDogBrowseProcedures();
    return procedures;
}

namespace {

const FileDef& dogs() {
    return fileDef(FileId::DOGS);
}

// Start, step 1: the chosen breed goes from the PORODA buffer into the globals before the
// window takes over the request and opens its files.
Session& takeBreed(Session& s) {
    s.g.poroda = s.poroda.npor();
    s.g.porodaName = std::string(s.poroda.porodaBytes());
    s.g.porodaTip = s.poroda.tip();
    return s;
}

std::string raw(std::string_view v) {
    return std::string(v);
}

// The numeric value of a text field: leading blanks skipped, an optional sign, then digits;
// 0 when there are none.
int64_t numericValue(std::string_view text) {
    size_t i = 0;
    while (i < text.size() && text[i] == ' ')
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '-' || text[i] == '+')) negative = text[i++] == '-';
    int64_t v = 0;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9' && v < 100000000000000LL)
        v = v * 10 + (text[i++] - '0');
    return negative ? -v : v;
}

// A locator entry takes only what a Windows-1251 key field can hold.
class Cp1251Validator : public QValidator {
public:
    using QValidator::QValidator;
    State validate(QString& input, int&) const override {
        for (const QChar c : input)
            if (c.isSurrogate() || !codec::unicodeToCp1251(char32_t(c.unicode())) ||
                c.unicode() < 0x20)
                return Invalid;
        return Acceptable;
    }
};

const std::string kMale = *codec::utf8ToCp1251("КОБЕЛЬ");
const std::string kFemale = *codec::utf8ToCp1251("СУКА");

// The columns of a page row, first line then second line.
std::vector<ListColumn> dogColumns() {
    auto col = [](const char* title, int width, int maxChars, int line = 1) {
        ListColumn c;
        c.title = QString::fromUtf8(title);
        c.width = width;
        c.align = Qt::AlignLeft;
        c.titleAlign = Qt::AlignHCenter;
        c.line = line;
        c.resizable = true;
        c.rightBorder = true;
        c.maxChars = maxChars;
        return c;
    };
    std::vector<ListColumn> cols = {
        col("Зв.", 23, 15),          col("Кличка", 43, 30),   col("ВПКОС", 70, 12),
        col("Св. №", 70, 15),        col("рожден.", 37, 0),   col("экстерьер", 63, 15),
        col("пол. дипломы", 80, 30), col("Владелец", 76, 30), col("область, респ.", 61, 15, 2),
        col("город", 62, 15, 2),
    };
    cols[0].align = Qt::AlignRight;
    cols[0].titleAlign = Qt::AlignLeft;
    return cols;
}

// Positions of the values in Row::hidden: every row field, raw, in the order of the page row.
enum Hidden {
    hSvid,
    hName,
    hVrkos,
    hSvidet,
    hDataRod,
    hOcenka,
    hDiplom,
    hLocIni,
    hObl,
    hTown,
    hLData,
    hPol,
    hFlt,
    hPoroda,
    hFam,
    hNoce,
    hCount
};

} // namespace

DogBrowse::DogBrowse(Session& session, QWidget* caller, Done done)
    : ListWindow(takeBreed(session), caller, {FileId::DOGS, FileId::OCENKA}, std::move(done)),
      keyName_(keyIndex(dogs(), "DOG:KEY_NAME")), keyFam_(keyIndex(dogs(), "DOG:KEY_FAM")) {
    setWindowTitle(QStringLiteral("Список собак"));
    Session* s = &this->session();
    placementSection = QStringLiteral("dogBrowse");

    StoreViewSpec vs;
    vs.base = FileId::DOGS;
    vs.orderKeys = {keyName_, keyFam_};
    vs.rangeComponents = {1, 1};
    // "DOG:PORODA_ = G_Poroda AND ((l_data + DOG:REG)>0 AND flt)", with l_data and flt worked
    // out for the record being read before the rest is evaluated: the switch that counts is
    // the check box as it is now, never a value left behind by an older row.
    vs.filter = [this, s] {
        lData_ = showAllValue_;
        flt_ = sexCondition() ? 1 : 0;
        return s->dog.poroda() == s->g.poroda && (int64_t(lData_) + s->dog.reg()) > 0 && flt_ != 0;
    };
    vs.lookups = {{FileId::OCENKA, fieldIndex(dogs(), "DOG:OCENKA_"),
                   keyIndex(fileDef(FileId::OCENKA), "OCE:KEY_NOCE"),
                   fieldIndex(fileDef(FileId::OCENKA), "OCE:NOCE")}};

    ListSpec ls;
    ls.base = FileId::DOGS;
    ls.orders = {{keyName_, fieldIndex(dogs(), "DOG:NAME"), DistributionKind::Text},
                 {keyFam_, fieldIndex(dogs(), "DOG:FAM"), DistributionKind::Text}};
    ls.readAhead = true;
    ls.distributionFromBufferWhenEmpty = true;
    ls.rangeField = fieldIndex(dogs(), "DOG:PORODA_");
    ls.rangeSource = [s] { return s->g.poroda; };
    ls.setRangeSource = [s](int64_t v) { s->g.poroda = v; };
    // Owner order when the second tab is selected, name order any other time.
    ls.chooseOrder = [this] { return sheet_ && sheet_->currentIndex() == 1 ? 2 : 1; };
    ls.perRecordCheck = [this] {
        lData_ = showAllValue_;
        flt_ = sexCondition() ? 1 : 0;
    };
    ls.rowFromRecord = [this, s](Row& r) {
        const DogRec& d = s->dog;
        locIni_ = ownerInitials(d.famBytes(), d.imBytes(), d.otBytes(), 30);
        r.cells = {
            displayText(d.svidBytes(), 15),
            displayText(d.nameBytes(), 30),
            displayText(d.vrkosBytes(), std::string_view::npos),
            displayText(d.svidetBytes(), std::string_view::npos),
            formatDayD5(d.dataRod()),
            displayText(s->ocenka.ocenkaBytes(), 15),
            displayText(d.diplomBytes(), 30),
            displayText(locIni_, 30),
            displayText(d.oblBytes(), 15),
            displayText(d.townBytes(), 15),
        };
        r.hidden.assign(hCount, {});
        r.hidden[hSvid] = raw(d.svidBytes());
        r.hidden[hName] = raw(d.nameBytes());
        r.hidden[hVrkos] = raw(d.vrkosBytes());
        r.hidden[hSvidet] = raw(d.svidetBytes());
        r.hidden[hDataRod] = std::to_string(d.dataRod());
        r.hidden[hOcenka] = raw(s->ocenka.ocenkaBytes());
        r.hidden[hDiplom] = raw(d.diplomBytes());
        r.hidden[hLocIni] = locIni_;
        r.hidden[hObl] = raw(d.oblBytes());
        r.hidden[hTown] = raw(d.townBytes());
        r.hidden[hLData] = std::to_string(lData_);
        r.hidden[hPol] = raw(d.polBytes());
        r.hidden[hFlt] = std::to_string(flt_);
        r.hidden[hPoroda] = std::to_string(d.poroda());
        r.hidden[hFam] = raw(d.famBytes());
        r.hidden[hNoce] = std::to_string(s->ocenka.noce());
    };
    // Every row field goes back; DOG:ID and the other unlisted fields do not, which is why
    // every button takes sync record first.
    ls.recordFromRow = [this, s](const Row& r) {
        DogRec& d = s->dog;
        d.setSvidBytes(r.hidden[hSvid]);
        d.setNameBytes(r.hidden[hName]);
        d.setVrkosBytes(r.hidden[hVrkos]);
        d.setSvidetBytes(r.hidden[hSvidet]);
        d.setDataRod(int32_t(std::stol(r.hidden[hDataRod])));
        s->ocenka.setOcenkaBytes(r.hidden[hOcenka]);
        d.setDiplomBytes(r.hidden[hDiplom]);
        locIni_ = r.hidden[hLocIni];
        d.setOblBytes(r.hidden[hObl]);
        d.setTownBytes(r.hidden[hTown]);
        lData_ = uint8_t(std::stoi(r.hidden[hLData]));
        d.setPolBytes(r.hidden[hPol]);
        flt_ = uint8_t(std::stoi(r.hidden[hFlt]));
        d.setPoroda(std::stoll(r.hidden[hPoroda]));
        d.setFamBytes(r.hidden[hFam]);
        s->ocenka.setNoce(std::stoll(r.hidden[hNoce]));
    };
    ls.onEmptyPage = [this] {
        if (QLineEdit* e = currentEntry()) e->setEnabled(false);
        delete_->setEnabled(false);
        emptyPageRecord();
    };
    ls.onRowsPage = [this] {
        if (QLineEdit* e = currentEntry()) e->setEnabled(true);
        delete_->setEnabled(true);
    };
    // Refresh window: the locator field of the current order is kept as that order's locator
    // text and blanked in the buffer, and the entry shows empty again.
    ls.onRefreshWindow = [this, s] {
        const int order = engine().sortOrder();
        if (order < 1) return;
        // The reads that built the key distribution may have left a record the filter refused
        // in the buffer; an empty page always ends with the buffer the empty page rule gives.
        if (engine().rowCount() == 0) emptyPageRecord();
        if (order == 2) {
            locatorText_[1] = raw(s->dog.famBytes());
            s->dog.setFamBytes({});
        } else {
            locatorText_[0] = raw(s->dog.nameBytes());
            s->dog.setNameBytes({});
        }
        // What the user is typing into the entry stays until it is accepted or left; the
        // refreshes that the typing itself causes do not wipe it.
        if (QLineEdit* e = currentEntry(); e && !typing_) e->clear();
    };
    ls.popupText = [](bool hasRows) {
        return hasRows ? std::string("~&Select") : std::string("~ |-|~&Select");
    };
    setupEngine(std::move(vs), std::move(ls));

    alertDelete = true;
    locator = LocatorKind::Entry;
    updateProcedure = [s] { dogForm1(*s); };
    entryLocator = [this](uint8_t ch) { typeIntoLocator(ch); };

    list_->setColumns(dogColumns());
    list_->setStatusMessage(QStringLiteral("Browsing Records"));
    buildLayout();
    // Open the window: it shows with its placement restored, and the first refresh follows.
    openWindow();
}

void DogBrowse::buildLayout() {
    const DialogUnits du(font());
    Session& s = session();

    auto* leftPicture = new PictureBox(QStringLiteral("Малягурт.jpg"), this);
    auto* rightPicture = new PictureBox(QStringLiteral("Заяц.jpg"), this);
    leftPicture->setFixedSize(du.toPixels(QSize(64, 44)));
    rightPicture->setFixedSize(du.toPixels(QSize(64, 44)));

    potomki_ = new QPushButton(QStringLiteral("Потомки"), this);
    vystavki_ = new QPushButton(QStringLiteral("Выставки"), this);
    ispyt_ = new QPushButton(QStringLiteral("Испытания"), this);
    rodoslovnaya_ = new QPushButton(QStringLiteral("Родословная"), this);
    for (QPushButton* b : {potomki_, vystavki_, ispyt_, rodoslovnaya_})
        b->setMinimumWidth(du.toPixelsX(56));

    breedLabel_ = new QLabel(QStringLiteral("Порода :"), this);
    breedEntry_ = new QLineEdit(this);
    breedEntry_->setReadOnly(true);
    breedEntry_->setMaxLength(30);
    breedEntry_->setText(QString::fromStdString(
        codec::cp1251ToUtf8(codec::rtrim(std::string_view(s.g.porodaName).substr(0, 30)))));
    // The entry only shows the breed; the focus passes it by.
    breedEntry_->setFocusPolicy(Qt::NoFocus);
    breedEntry_->setFixedWidth(du.toPixelsX(30 * 4 + 8));
    breedLabel_->setBuddy(breedEntry_);

    sheet_ = new QTabBar(this);
    sheet_->addTab(QStringLiteral("&Кличка"));
    sheet_->addTab(QStringLiteral("&Владелец"));
    sheet_->setExpanding(false);
    sheet_->setDrawBase(true);

    findLabel_ = new QLabel(QStringLiteral("Найти :"), this);
    nameEntry_ = new QLineEdit(this);
    ownerEntry_ = new QLineEdit(this);
    for (QLineEdit* e : {nameEntry_, ownerEntry_}) {
        e->setMaxLength(20);
        e->setValidator(new Cp1251Validator(e));
        e->setFixedWidth(du.toPixelsX(20 * 4 + 8));
        e->installEventFilter(this);
    }
    ownerEntry_->hide();
    findLabel_->setBuddy(nameEntry_);

    showAll_ = new QCheckBox(QStringLiteral("Показать всех"), this);
    allLabel_ = new QLabel(QStringLiteral("Всех"), this);

    exit_ = new QPushButton(QStringLiteral("В&ыход"), this);
    // Select mode is never used: the button is there, hidden and disabled.
    select_ = new QPushButton(QStringLiteral("&Select"), this);
    select_->hide();
    select_->setEnabled(false);
    // The target of the delete command, reached through the Delete key; the exit button
    // covers it.
    delete_ = new QPushButton(this);
    delete_->setFocusPolicy(Qt::NoFocus);
    delete_->setFixedWidth(du.toPixelsX(7));

    status_ = new QLabel(list_->statusMessage(), this);
    status_->setFrameShape(QFrame::StyledPanel);

    auto* grid = new QGridLayout(this);
    grid->addWidget(leftPicture, 0, 0, 2, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(potomki_);
    buttons->addWidget(vystavki_);
    buttons->addWidget(ispyt_);
    buttons->addWidget(rodoslovnaya_);
    buttons->addStretch();
    grid->addLayout(buttons, 0, 1);
    auto* breed = new QHBoxLayout;
    breed->addWidget(breedLabel_);
    breed->addWidget(breedEntry_);
    breed->addStretch();
    grid->addLayout(breed, 1, 1);
    grid->addWidget(rightPicture, 0, 2, 2, 1);

    auto* sheetBox = new QVBoxLayout;
    sheetBox->setSpacing(0);
    sheetBox->addWidget(sheet_);
    sheetBox->addWidget(list_, 1);
    grid->addLayout(sheetBox, 2, 0, 1, 3);

    auto* bottom = new QHBoxLayout;
    bottom->addWidget(findLabel_);
    bottom->addWidget(nameEntry_);
    bottom->addWidget(ownerEntry_);
    bottom->addStretch();
    bottom->addWidget(allLabel_);
    bottom->addWidget(showAll_);
    bottom->addStretch();
    auto* exitCell = new QGridLayout;
    exitCell->addWidget(select_, 0, 0);
    exitCell->addWidget(delete_, 0, 0, Qt::AlignLeft);
    exitCell->addWidget(exit_, 0, 0);
    bottom->addLayout(exitCell);
    grid->addLayout(bottom, 3, 0, 1, 3);
    grid->addWidget(status_, 4, 0, 1, 3);
    grid->setColumnStretch(1, 1);
    grid->setRowStretch(2, 1);
    exit_->raise();
    exit_->setMinimumWidth(du.toPixelsX(40));

    // The focus order: the breed label hands the focus on to the list, then the locator
    // entries, the switch, the tabs and the buttons.
    setTabOrder(breedEntry_, list_);
    setTabOrder(list_, nameEntry_);
    setTabOrder(nameEntry_, ownerEntry_);
    setTabOrder(ownerEntry_, showAll_);
    setTabOrder(showAll_, sheet_);
    setTabOrder(sheet_, potomki_);
    setTabOrder(potomki_, vystavki_);
    setTabOrder(vystavki_, ispyt_);
    setTabOrder(ispyt_, rodoslovnaya_);
    setTabOrder(rodoslovnaya_, exit_);

    list_->setMinimumSize(du.toPixels(QSize(300, 100)));
    resize(du.toPixels(QSize(500, 280)));

    connect(sheet_, &QTabBar::currentChanged, this, [this] { sortTabChanged(); });
    connect(sheet_, &QTabBar::tabBarClicked, this, [this] {
        if (refreshed()) engine().refreshWindow();
    });
    connect(showAll_, &QCheckBox::toggled, this, [this](bool on) { showAllToggled(on); });
    connect(potomki_, &QPushButton::clicked, this, [this] {
        callKeepingDog([this](QWidget* caller, Done done) {
            const DogRec& d = session().dog;
            dogBrowseProcedures().potomki(session(), caller, raw(d.polBytes()), d.id(),
                                          std::move(done));
        });
    });
    connect(rodoslovnaya_, &QPushButton::clicked, this, [this] {
        callKeepingDog([this](QWidget* caller, Done done) {
            dogBrowseProcedures().rodoslovnaya(session(), caller, std::move(done));
        });
    });
    connect(vystavki_, &QPushButton::clicked, this, [this] {
        callThenRefresh([this](QWidget* caller, Done done) {
            dogBrowseProcedures().vystavki(session(), caller, std::move(done));
        });
    });
    connect(ispyt_, &QPushButton::clicked, this, [this] {
        callThenRefresh([this](QWidget* caller, Done done) {
            dogBrowseProcedures().ispyt(session(), caller, std::move(done));
        });
    });
    connect(exit_, &QPushButton::clicked, this, [this] { exitCancelled(); });
    connect(delete_, &QPushButton::clicked, this, [this] {
        engine().syncRecord();
        engine().deleteCommand(updateProcedure);
    });
}

bool DogBrowse::sexCondition() const {
    const std::string_view pol =
        codec::rtrim(const_cast<DogBrowse*>(this)->session().dog.polBytes());
    return (pol == kMale && male_ != 0) || (pol == kFemale && female_ != 0);
}

QLineEdit* DogBrowse::currentEntry() const {
    if (!nameEntry_) return nullptr;
    return sheet_->currentIndex() == 1 ? ownerEntry_ : nameEntry_;
}

void DogBrowse::showEvent(QShowEvent* e) {
    ListWindow::showEvent(e);
    if (focusHanded_) return;
    focusHanded_ = true;
    // The focus goes to the label "Порода :", which hands it to the next control in the focus
    // order that takes focus.
    QWidget* w = breedEntry_;
    do {
        w = w->nextInFocusChain();
        if (w->window() == this && w->isEnabled() && w->isVisible() &&
            (w->focusPolicy() & Qt::TabFocus)) {
            w->setFocus(Qt::OtherFocusReason);
            break;
        }
    } while (w != breedEntry_);
}

// A typed character on the list (with rows) moves the focus to the visible locator entry and
// types the character there, at once, so that the keys typed after it follow it in order.
void DogBrowse::typeIntoLocator(uint8_t ch) {
    if (ch == ' ' || engine().rowCount() == 0) return;
    QLineEdit* e = currentEntry();
    if (!e || !e->isEnabled()) return;
    e->setFocus(Qt::OtherFocusReason);
    e->clear();
    e->insert(QString(QChar(char16_t(codec::cp1251ToUnicode(ch)))));
    typing_ = true;
}

// Enter or Tab in a locator entry: its text goes into DOG:NAME or DOG:FAM; a text that is not
// blank is located on value within the breed. Returns whether the text was located.
bool DogBrowse::acceptLocator() {
    QLineEdit* e = currentEntry();
    const std::optional<std::string> text = codec::utf8ToCp1251(e->text().toStdString());
    const std::string bytes = text ? *text : std::string();
    DogRec& d = session().dog;
    if (e == ownerEntry_)
        d.setFamBytes(bytes);
    else
        d.setNameBytes(bytes);
    if (codec::rtrim(bytes).empty()) return false;
    typing_ = false;
    engine().locateOnValue();
    list_->setFocus(Qt::OtherFocusReason);
    engine().postNewSelection();
    return true;
}

bool DogBrowse::eventFilter(QObject* watched, QEvent* e) {
    if ((watched == nameEntry_ || watched == ownerEntry_) && e->type() == QEvent::FocusOut)
        typing_ = false;
    if ((watched == nameEntry_ || watched == ownerEntry_) && e->type() == QEvent::KeyPress) {
        const auto* k = static_cast<QKeyEvent*>(e);
        if (k->key() == Qt::Key_Return || k->key() == Qt::Key_Enter) {
            acceptLocator();
            return true;
        }
        if (k->key() == Qt::Key_Tab && k->modifiers() == Qt::NoModifier)
            return acceptLocator(); // a blank text lets the Tab move on as usual
    }
    return ListWindow::eventFilter(watched, e);
}

// The empty page: the buffer cleared, then the dog whose breed number is the numeric value of
// DOG:VRKOS (0, the buffer being blank) and whose name is blank read by DOG:KEY_NAME; the
// buffer is cleared again when there is none.
void DogBrowse::emptyPageRecord() {
    DogRec& d = session().dog;
    d.clear();
    const int64_t breed = numericValue(d.vrkosBytes());
    d.setPoroda(breed);
    d.setNameBytes({});
    if (session().file(FileId::DOGS).fetch(keyName_, d.bytes()) != kOk) d.clear();
}

void DogBrowse::sortTabChanged() {
    const bool owner = sheet_->currentIndex() == 1;
    nameEntry_->setVisible(!owner);
    ownerEntry_->setVisible(owner);
    findLabel_->setBuddy(owner ? ownerEntry_ : nameEntry_);
    if (refreshed()) engine().refreshWindow();
}

void DogBrowse::showAllToggled(bool on) {
    showAllValue_ = on ? 1 : 0;
    lData_ = showAllValue_;
    if (!refreshed()) return;
    engine().refreshWindow();
    engine().setForcedRefresh();
    engine().refreshWindow();
}

void DogBrowse::callKeepingDog(const Procedure& proc) {
    engine().syncRecord();
    StoreFile& file = session().file(FileId::DOGS);
    auto saved = std::make_shared<DogRec>(session().dog);
    const Position pos = file.position(keyName_);
    callProcedure(proc, [this, saved, pos] {
        StoreFile& f = session().file(FileId::DOGS);
        if (!pos.empty()) f.fetchPosition(pos, session().dog.bytes());
        session().dog = *saved;
    });
}

void DogBrowse::callThenRefresh(const Procedure& proc) {
    engine().syncRecord();
    callProcedure(proc, [this] {
        engine().setLocalRequest(engine().openingRequest());
        engine().refreshWindow();
    });
}

void dogBrowse(Session& session, QWidget* caller, Done done) {
    new DogBrowse(session, caller, std::move(done)); // deletes itself when closed
}

} // namespace tarvel
