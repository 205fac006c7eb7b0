#include "browse/windows/dogbrowse.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QShortcut>
#include <QTabBar>
#include <QVBoxLayout>
#include <QValidator>

#include <memory>
#include <utility>

#include "browse/engine/display.h"
#include "browse/windows/doglists.h"
#include "browse/windows/dogsearch.h"
#include "browse/windows/pedigreeanalysis.h"
#include "browse/windows/procedures.h"
#include "browse/windows/progenywindow.h"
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
    p.analysis = [](Session& s, QWidget* caller, Done done) {
        pedigreeAnalysis(s, caller, std::move(done));
    };
    p.search = [](Session& s, QWidget* caller, Done done) {
        dogSearch(s, caller, std::move(done));
    };
    p.progeny = [](Session& s, QWidget* caller, Done done) {
        progenyEvaluation(s, caller, s.g.poroda, s.dog.id(), std::move(done));
    };
    return p;
}

DogBrowseProcedures& dogBrowseProcedures() {
    static DogBrowseProcedures procedures = defaultDogBrowseProcedures();
    return procedures;
}

namespace {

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

} // namespace

DogBrowse::DogBrowse(Session& session, QWidget* caller, Done done)
    : ListWindow(takeBreed(session), caller, {FileId::DOGS, FileId::OCENKA}, std::move(done)),
      DogList(session) {
    setWindowTitle(QStringLiteral("Список собак"));
    Session* s = &this->session();
    placementSection = QStringLiteral("dogBrowse");
    setupEngine(decl(), *this);

    alertDelete = true;
    locator = LocatorKind::Entry;
    updateProcedure = [s] { dogForm1(*s); };
    entryLocator = [this](uint8_t ch) { typeIntoLocator(ch); };

    list_->setColumns(dogColumns());
    list_->setStatusMessage(QStringLiteral("Browsing Records"));
    buildLayout();
    // Ctrl+I opens the breeding analysis of the highlighted dog, as the buttons open theirs;
    // the frame's menu "&Анализ" finds this list through followDogList.
    auto* analysis = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_I), this);
    analysis->setContext(Qt::WindowShortcut);
    connect(analysis, &QShortcut::activated, this, [this] {
        if (!showsDogs()) return;
        callKeepingDog([this](QWidget* caller, Done done) {
            dogBrowseProcedures().analysis(this->session(), caller, std::move(done));
        });
    });
    // Ctrl+F opens the search of every breed, over this list; the highlighted dog and its
    // position come back afterwards, as after the buttons' windows.
    auto* search = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_F), this);
    search->setContext(Qt::WindowShortcut);
    connect(search, &QShortcut::activated, this, [this] {
        if (waitingForCall()) return;
        const Procedure proc = [this](QWidget* caller, Done done) {
            dogBrowseProcedures().search(this->session(), caller, std::move(done));
        };
        if (showsDogs())
            callKeepingDog(proc);
        else
            callProcedure(proc);
    });
    // Ctrl+E opens the progeny evaluation of the list's breed, the highlighted dog in it.
    auto* progeny = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_E), this);
    progeny->setContext(Qt::WindowShortcut);
    connect(progeny, &QShortcut::activated, this, [this] {
        if (waitingForCall()) return;
        const Procedure proc = [this](QWidget* caller, Done done) {
            dogBrowseProcedures().progeny(this->session(), caller, std::move(done));
        };
        if (showsDogs())
            callKeepingDog(proc);
        else
            callProcedure(proc);
    });
    followDogList(this);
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
    // A screen reader tells the two locator entries apart by these names.
    nameEntry_->setAccessibleName(QStringLiteral("Найти кличку"));
    ownerEntry_->setAccessibleName(QStringLiteral("Найти владельца"));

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
    delete_->setAccessibleName(QStringLiteral("Удалить собаку"));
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
    // Ctrl+Tab and Ctrl+Shift+Tab, the desktop's keys for the next and the previous tab, switch
    // the sheet's tab as a click on it does (of two tabs, either key takes the other one).
    auto* nextTab = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_Tab), this);
    auto* previousTab = new QShortcut(this);
    previousTab->setKeys({QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Tab),
                          QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Backtab)});
    for (QShortcut* sc : {nextTab, previousTab})
        sc->setContext(Qt::WindowShortcut);
    connect(nextTab, &QShortcut::activated, this, [this] { stepTab(1); });
    connect(previousTab, &QShortcut::activated, this, [this] { stepTab(-1); });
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

int DogBrowse::chooseOrder() {
    // Owner order when the second tab is selected, name order any other time.
    return sheet_ && sheet_->currentIndex() == 1 ? kOwnerOrder : kNameOrder;
}

void DogBrowse::emptyPage() {
    if (QLineEdit* e = currentEntry()) e->setEnabled(false);
    delete_->setEnabled(false);
    DogList::emptyPage();
}

void DogBrowse::rowsPage() {
    if (QLineEdit* e = currentEntry()) e->setEnabled(true);
    delete_->setEnabled(true);
}

void DogBrowse::refreshWindow(const BrowseEngine& engine) {
    DogList::refreshWindow(engine);
    if (engine.sortOrder() < 1) return;
    // What the user is typing into the entry stays until it is accepted or left; the
    // refreshes that the typing itself causes do not wipe it.
    if (QLineEdit* e = currentEntry(); e && !typing_) e->clear();
}

QLineEdit* DogBrowse::currentEntry() const {
    if (!nameEntry_) return nullptr;
    return sheet_->currentIndex() == 1 ? ownerEntry_ : nameEntry_;
}

void DogBrowse::highlightDog(int64_t row) {
    if (!refreshed()) {
        pendingHighlight_ = row;
        return;
    }
    StoreFile& dogs = session().file(FileId::DOGS);
    if (dogs.fetchRow(row, session().dog.bytes()) != kOk) return;
    if (session().dog.reg() <= 0 && !showAll_->isChecked()) {
        showAll_->setChecked(true); // refreshes the page with every dog
        if (dogs.fetchRow(row, session().dog.bytes()) != kOk) return;
    }
    // The record the file read last is the one the locate goes to (locate on edit).
    engine().setLocateMode(LocateMode::OnEdit);
    engine().locate();
    list_->setFocus(Qt::OtherFocusReason);
}

void DogBrowse::showEvent(QShowEvent* e) {
    ListWindow::showEvent(e);
    if (const int64_t row = std::exchange(pendingHighlight_, 0); row && refreshed())
        highlightDog(row);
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
    // The window's own Ctrl shortcuts win over the locator entry's editing keys: on X11 the
    // entry takes Ctrl+E (to the end of the line), which would leave the progeny evaluation
    // unreachable once a letter has been typed. Left unaccepted, the key goes to the shortcut.
    if ((watched == nameEntry_ || watched == ownerEntry_) &&
        e->type() == QEvent::ShortcutOverride) {
        const QKeySequence typed(static_cast<QKeyEvent*>(e)->keyCombination());
        for (const QShortcut* s : findChildren<QShortcut*>(Qt::FindDirectChildrenOnly))
            if (s->isEnabled() && s->key() == typed) return true;
    }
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

void DogBrowse::stepTab(int step) {
    const int n = sheet_->count();
    sheet_->setCurrentIndex(((sheet_->currentIndex() + step) % n + n) % n);
}

void DogBrowse::sortTabChanged() {
    const bool owner = sheet_->currentIndex() == 1;
    setOrder(owner ? kOwnerOrder : kNameOrder);
    nameEntry_->setVisible(!owner);
    ownerEntry_->setVisible(owner);
    findLabel_->setBuddy(owner ? ownerEntry_ : nameEntry_);
    if (refreshed()) engine().refreshWindow();
}

void DogBrowse::showAllToggled(bool on) {
    setShowAll(on);
    if (!refreshed()) return;
    engine().refreshWindow();
    engine().setForcedRefresh();
    engine().refreshWindow();
}

void DogBrowse::callKeepingDog(const Procedure& proc) {
    engine().syncRecord();
    StoreFile& file = session().file(FileId::DOGS);
    auto saved = std::make_shared<DogRec>(session().dog);
    const Position pos = file.position(keyOf("DOG:KEY_NAME").index);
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
