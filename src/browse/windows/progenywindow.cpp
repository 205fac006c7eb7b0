#include "browse/windows/progenywindow.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPrinter>
#include <QPushButton>
#include <QSpinBox>
#include <QSplitter>
#include <QTabBar>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

#include "browse/windows/doglists.h"
#include "browse/windows/embeddedlist.h"
#include "print/page/pagequeue.h"
#include "print/preview.h"
#include "print/reportprint.h"
#include "records/codec.h"
#include "records/records.h"
#include "shell/dialogunits.h"
#include "shell/printer.h"

namespace tarvel {

using namespace tarvel::analysis;

ProgenyPrintHooks& progenyPrintHooks() {
    static ProgenyPrintHooks h;
    return h;
}

namespace {

constexpr std::initializer_list<FileId> kFiles = {FileId::DOGS,   FileId::KLASS, FileId::OCENKA,
                                                  FileId::VYSTAV, FileId::ISPYT, FileId::PORODA};

// Order box entries that are not figures.
constexpr int kOrderById = -2, kOrderByName = -1;

QString sexText(Sex s) {
    return s == Sex::Male     ? QStringLiteral("кобель")
           : s == Sex::Female ? QStringLiteral("сука")
                              : QStringLiteral("?");
}

std::string utf8(const QString& s) {
    return s.toStdString();
}

// Every breed of PORODA by number: its number and name; the breed `wanted` too when PORODA
// has no record of it.
std::vector<std::pair<int64_t, QString>> breedsOf(Session& s, int64_t wanted) {
    std::vector<std::pair<int64_t, QString>> out;
    StoreFile& f = s.file(FileId::PORODA);
    KeyCursor c(f, keyOf("POR:KEY_NPOR").index);
    c.setStart();
    PorodaRec r;
    while (c.next(r.bytes()) == kOk)
        out.push_back({r.npor(), QString::fromStdString(r.poroda())});
    const bool listed =
        std::any_of(out.begin(), out.end(), [wanted](const auto& b) { return b.first == wanted; });
    if (wanted >= 0 && !listed) out.push_back({wanted, QStringLiteral("порода %1").arg(wanted)});
    std::sort(out.begin(), out.end(),
              [](const auto& a, const auto& b) { return a.first < b.first; });
    return out;
}

// The grades of OCENKA by number, for the ranking's columns.
std::vector<std::pair<int64_t, QString>> gradesOf(Session& s) {
    std::vector<std::pair<int64_t, QString>> out;
    KeyCursor c(s.file(FileId::OCENKA), keyOf("OCE:KEY_NOCE").index);
    c.setStart();
    OcenkaRec r;
    while (c.next(r.bytes()) == kOk)
        out.push_back({r.noce(), QString::fromStdString(r.ocenka())});
    return out;
}

// Runs `proc` in a session of its own over the frame; the session goes when `proc` is done.
void inOwnSession(const SessionFactory& makeSession, QWidget* frame,
                  const std::function<void(Session&, QWidget*, Done)>& proc) {
    std::shared_ptr<Session> s(makeSession().release());
    s->clearBuffers();
    proc(*s, frame, [s]() mutable {
        // The window that called back is still closing: the session goes after it.
        QTimer::singleShot(0, [keep = std::move(s)] {});
    });
}

} // namespace

void progenyEvaluation(Session& s, QWidget* caller, int64_t breed, int64_t dog, Done done) {
    // The request and response protocol: the request is taken over and both globals cleared.
    s.g.request = 0;
    s.g.response = 0;
    s.open(kFiles);
    auto breeds = breedsOf(s, breed);
    if (breed < 0 && !breeds.empty()) breed = breeds.front().first;
    new ProgenyWindow(s, caller, std::move(breeds), breed, dog, std::move(done));
}

std::vector<QString> matingProgeny(Session& s, int64_t sireId, int64_t damId) {
    static constexpr std::initializer_list<FileId> kRead = {
        FileId::DOGS, FileId::KLASS, FileId::OCENKA, FileId::VYSTAV, FileId::ISPYT};
    s.open(kRead);
    const ProgenyFiles files{&s.file(FileId::DOGS), &s.file(FileId::ISPYT), &s.file(FileId::VYSTAV),
                             &s.file(FileId::OCENKA), &s.file(FileId::KLASS)};
    std::vector<QString> lines;
    auto line = [&](int64_t id, Role role, std::optional<int64_t> mate, const QString& who) {
        ProgenyOptions o;
        o.role = role;
        o.mate = mate;
        o.detail = false;
        ProgenyFigures f;
        if (progenyOf(files, id, f, o) != kOk) return;
        if (mate && f.offspring == 0)
            lines.push_back(who + QStringLiteral(": потомков нет"));
        else
            lines.push_back(who + QStringLiteral(": ") + progenyBrief(f));
    };
    line(sireId, Role::Sire, std::nullopt, QStringLiteral("Потомство отца"));
    line(damId, Role::Dam, std::nullopt, QStringLiteral("Потомство матери"));
    line(sireId, Role::Sire, damId, QStringLiteral("Уже от этой пары"));
    s.close(kRead);
    return lines;
}

std::vector<FrameCommand> progenyFrameCommands(SessionFactory makeSession) {
    std::vector<FrameCommand> commands;
    commands.push_back(
        {QStringLiteral("&Оценка по потомству ..."),
         QStringLiteral("Испытания и выставки потомков производителей породы списка собак"),
         QKeySequence(), [makeSession](QWidget* frame) {
             if (runForHighlightedDog([](Session& s, QWidget* caller, Done done) {
                     progenyEvaluation(s, caller, s.g.poroda, s.dog.id(), std::move(done));
                 }))
                 return;
             inOwnSession(makeSession, frame, [](Session& s, QWidget* caller, Done done) {
                 progenyEvaluation(s, caller, -1, 0, std::move(done));
             });
         }});
    return commands;
}

ProgenyWindow::ProgenyWindow(Session& session, QWidget* caller,
                             std::vector<std::pair<int64_t, QString>> breeds, int64_t breed,
                             int64_t dog, Done done)
    : QWidget(caller, Qt::Window), s_(session), done_(std::move(done)), breeds_(std::move(breeds)) {
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowModality(caller ? Qt::WindowModal : Qt::ApplicationModal);
    setWindowTitle(QStringLiteral("Оценка по потомству"));
    const DialogUnits du(font());

    grades_ = gradesOf(s_);
    columns_ = rankingColumns(grades_);
    rankingRows_ = std::make_unique<TextTableList>(s_, 1 + columns_.size(), true);
    groupRows_ = std::make_unique<TextTableList>(s_, 8, true);
    lineRows_ = std::make_unique<TextTableList>(s_, 9, true);

    // The choices: breed, minimum of offspring, order.
    breedBox_ = new QComboBox(this);
    for (const auto& [number, name] : breeds_)
        breedBox_->addItem(QStringLiteral("%1 %2").arg(number).arg(name), qlonglong(number));
    const int at = breedBox_->findData(qlonglong(breed));
    breedBox_->setCurrentIndex(at >= 0 ? at : 0);
    auto* breedLabel = new QLabel(QStringLiteral("По&рода:"), this);
    breedLabel->setBuddy(breedBox_);
    minBox_ = new QSpinBox(this);
    minBox_->setRange(1, 99999);
    minBox_->setValue(1);
    auto* minLabel = new QLabel(QStringLiteral("Не менее по&томков:"), this);
    minLabel->setBuddy(minBox_);
    orderBox_ = new QComboBox(this);
    orderBox_->addItem(QStringLiteral("№"), kOrderById);
    orderBox_->addItem(QStringLiteral("Кличка"), kOrderByName);
    for (size_t c = 0; c < columns_.size(); ++c)
        orderBox_->addItem(columns_[c].title, int(c));
    orderBox_->setCurrentIndex(2); // "Потомков": the most offspring first
    auto* orderLabel = new QLabel(QStringLiteral("Поря&док:"), this);
    orderLabel->setBuddy(orderBox_);
    ascending_ = new QCheckBox(QStringLiteral("по &возрастанию"), this);
    auto* choices = new QHBoxLayout;
    choices->addWidget(breedLabel);
    choices->addWidget(breedBox_, 1);
    choices->addSpacing(du.toPixelsX(8));
    choices->addWidget(minLabel);
    choices->addWidget(minBox_);
    choices->addSpacing(du.toPixelsX(8));
    choices->addWidget(orderLabel);
    choices->addWidget(orderBox_);
    choices->addWidget(ascending_);

    tabs_ = new QTabBar(this);
    tabs_->addTab(QStringLiteral("&Производители"));
    tabs_->addTab(QStringLiteral("&Матки"));
    count_ = new QLabel(this);

    // The ranking.
    ranking_ = new EmbeddedList(s_, this);
    std::vector<ListColumn> cols = {listColumn(QStringLiteral("№"), 24, Qt::AlignRight),
                                    listColumn(QStringLiteral("Кличка"), 64)};
    for (const RankingColumn& c : columns_)
        cols.push_back(
            listColumn(c.title, std::max(30, int(c.title.size()) * 4 + 6), Qt::AlignRight));
    ranking_->list()->setColumns(cols);
    ranking_->list()->setStatusMessage(QStringLiteral("Оценка по потомству"));
    // The highlight moves through the list box's scrolls, selections and posted events: the
    // detail follows it once each is over.
    ListBox* box = ranking_->list();
    auto follow = [this] {
        if (followPending_) return;
        followPending_ = true;
        QTimer::singleShot(0, this, [this] {
            followPending_ = false;
            followHighlight();
        });
    };
    box->onScroll = [f = box->onScroll, follow](ScrollRequest r) {
        f(r);
        follow();
    };
    box->onThumbDrag = [f = box->onThumbDrag, follow](int p) {
        f(p);
        follow();
    };
    box->onNewSelection = [f = box->onNewSelection, follow](bool right) {
        f(right);
        follow();
    };
    box->onPosted = [f = box->onPosted, follow](PostedEvent e) {
        f(e);
        follow();
    };

    // The highlighted dog's offspring.
    auto* detailBox = new QGroupBox(QStringLiteral("Потомство выделенной собаки"), this);
    subject_ = new QLabel(detailBox);
    subject_->setTextFormat(Qt::PlainText);
    QFont bold = subject_->font();
    bold.setBold(true);
    subject_->setFont(bold);
    grand_ = new QCheckBox(QStringLiteral("Вну&ки вместо потомков"), detailBox);
    summary_ = new QLabel(detailBox);
    summary_->setTextFormat(Qt::PlainText);
    summary_->setWordWrap(true);
    summary_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    groupsTitle_ = new QLabel(detailBox);
    groups_ = new EmbeddedList(s_, detailBox);
    groups_->list()->setColumns({listColumn(QStringLiteral("№"), 24, Qt::AlignRight),
                                 listColumn(QStringLiteral("Кличка"), 72),
                                 listColumn(QStringLiteral("Помётов"), 32, Qt::AlignRight),
                                 listColumn(QStringLiteral("Потомков"), 36, Qt::AlignRight),
                                 listColumn(QStringLiteral("Испытано"), 36, Qt::AlignRight),
                                 listColumn(QStringLiteral("I"), 14, Qt::AlignRight),
                                 listColumn(QStringLiteral("II"), 14, Qt::AlignRight),
                                 listColumn(QStringLiteral("III"), 16, Qt::AlignRight),
                                 listColumn(QStringLiteral("Ср. сумма"), 38, Qt::AlignRight)});
    auto* linesTitle = new QLabel(QStringLiteral("Потомки и их результаты"), detailBox);
    lines_ = new EmbeddedList(s_, detailBox);
    lines_->list()->setColumns({listColumn(QStringLiteral("№"), 24, Qt::AlignRight),
                                listColumn(QStringLiteral("Кличка"), 64),
                                listColumn(QStringLiteral("Пол"), 30),
                                listColumn(QStringLiteral("Рожд."), 44),
                                listColumn(QStringLiteral("Мать"), 24, Qt::AlignRight),
                                listColumn(QStringLiteral("Испытаний"), 42, Qt::AlignRight),
                                listColumn(QStringLiteral("Диплом"), 30),
                                listColumn(QStringLiteral("Сумма"), 28, Qt::AlignRight),
                                listColumn(QStringLiteral("Выставок"), 38, Qt::AlignRight),
                                listColumn(QStringLiteral("Балл"), 22, Qt::AlignRight)});
    auto* subjectRow = new QHBoxLayout;
    subjectRow->addWidget(subject_, 1);
    subjectRow->addWidget(grand_);
    auto* groupsSide = new QVBoxLayout;
    groupsSide->addWidget(groupsTitle_);
    groupsSide->addWidget(groups_, 1);
    auto* linesSide = new QVBoxLayout;
    linesSide->addWidget(linesTitle);
    linesSide->addWidget(lines_, 1);
    auto* tables = new QHBoxLayout;
    tables->addLayout(groupsSide, 2);
    tables->addLayout(linesSide, 3);
    auto* detailLayout = new QVBoxLayout(detailBox);
    detailLayout->addLayout(subjectRow);
    detailLayout->addWidget(summary_);
    detailLayout->addLayout(tables, 1);

    auto* top = new QWidget(this);
    auto* topLayout = new QVBoxLayout(top);
    topLayout->setContentsMargins(0, 0, 0, 0);
    topLayout->addWidget(tabs_);
    topLayout->addWidget(ranking_, 1);
    topLayout->addWidget(count_);
    auto* split = new QSplitter(Qt::Vertical, this);
    split->addWidget(top);
    split->addWidget(detailBox);
    split->setStretchFactor(0, 1);
    split->setStretchFactor(1, 1);
    split->setChildrenCollapsible(false);

    printDog_ = new QPushButton(QStringLiteral("Печать &оценки..."), this);
    printList_ = new QPushButton(QStringLiteral("Печать &списка..."), this);
    close_ = new QPushButton(QStringLiteral("&Закрыть"), this);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(printDog_);
    buttons->addWidget(printList_);
    buttons->addWidget(close_);

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(choices);
    layout->addWidget(split, 1);
    layout->addLayout(buttons);

    connect(breedBox_, &QComboBox::currentIndexChanged, this, [this] { showRanking(-1); });
    connect(tabs_, &QTabBar::currentChanged, this, [this] { showRanking(-1); });
    connect(minBox_, &QSpinBox::valueChanged, this, [this] { showRanking(detailId_); });
    connect(orderBox_, &QComboBox::currentIndexChanged, this, [this] { showRanking(detailId_); });
    connect(ascending_, &QCheckBox::toggled, this, [this] { showRanking(detailId_); });
    connect(grand_, &QCheckBox::toggled, this, [this] {
        const int64_t id = detailId_;
        detailId_ = kNothingShown;
        showDetail(id);
    });
    connect(close_, &QPushButton::clicked, this, &QWidget::close);
    connect(printDog_, &QPushButton::clicked, this, [this] {
        if (detailId_ < 0) return;
        print({renderProgenyPage(detail_, progenySubject(detail_, breedName()))});
    });
    connect(printList_, &QPushButton::clicked, this, [this] {
        const QString who =
            role() == Role::Sire ? QStringLiteral("производители") : QStringLiteral("матки");
        print(renderRankingPages(
            shown_, columns_,
            QStringLiteral("Оценка по потомству: %1 породы %2 (не менее %3 %4), порядок: %5%6")
                .arg(who, breedName())
                .arg(minBox_->value())
                .arg(minBox_->value() % 10 == 1 && minBox_->value() % 100 != 11
                         ? QStringLiteral("потомка")
                         : QStringLiteral("потомков"))
                .arg(orderBox_->currentText(),
                     ascending_->isChecked() ? QStringLiteral(", по возрастанию") : QString())));
    });

    // The dog asked for: its tab by its sex, highlighted when it is ranked.
    if (dog != 0) {
        DogRec r;
        r.setId(dog);
        if (r.id() == dog &&
            s_.file(FileId::DOGS).fetch(keyOf("DOG:KEY_ID").index, r.bytes()) == kOk &&
            roleOf(r.polBytes()) == Role::Dam) {
            const QSignalBlocker block(tabs_);
            tabs_->setCurrentIndex(1);
        }
    }
    resize(du.toPixels(QSize(640, 420)));
    showRanking(dog != 0 ? dog : -1);
    show();
    // The keyboard starts on the ranking, as on a list: the arrow keys move the highlight,
    // they do not change the breed box above it.
    ranking_->list()->setFocus(Qt::OtherFocusReason);
}

ProgenyWindow::~ProgenyWindow() = default;

int64_t ProgenyWindow::breed() const {
    return breedBox_->count() ? breedBox_->currentData().toLongLong() : 0;
}

Role ProgenyWindow::role() const {
    return tabs_->currentIndex() == 1 ? Role::Dam : Role::Sire;
}

QString ProgenyWindow::breedName() const {
    for (const auto& [number, name] : breeds_)
        if (number == breed()) return name;
    return QString::number(breed());
}

ProgenyFiles ProgenyWindow::files() {
    return {&s_.file(FileId::DOGS), &s_.file(FileId::ISPYT), &s_.file(FileId::VYSTAV),
            &s_.file(FileId::OCENKA), &s_.file(FileId::KLASS)};
}

const std::vector<ProgenyFigures>& ProgenyWindow::breedFigures() {
    const auto key = std::make_pair(breed(), int(role()));
    auto it = cache_.find(key);
    if (it == cache_.end()) {
        QApplication::setOverrideCursor(Qt::WaitCursor);
        std::vector<ProgenyFigures> figures;
        const ProgenyFiles from = files();
        const int rc = rankBreed(from, key.first, role(), 1, figures);
        QApplication::restoreOverrideCursor();
        if (rc != kOk) {
            unreadable(from);
            figures.clear();
        }
        it = cache_.emplace(key, std::move(figures)).first;
    }
    return it->second;
}

void ProgenyWindow::showRanking(int64_t keep) {
    const std::vector<ProgenyFigures>& all = breedFigures();
    const uint64_t min = uint64_t(minBox_->value());
    shown_.clear();
    for (const ProgenyFigures& f : all)
        if (f.offspring >= min) shown_.push_back(f);
    const int order = orderBox_->currentData().toInt();
    const bool ascending = ascending_->isChecked();
    if (order >= 0 && size_t(order) < columns_.size()) {
        sortRanking(shown_, columns_[size_t(order)].field, ascending);
    } else if (order == kOrderByName) {
        std::stable_sort(shown_.begin(), shown_.end(), [&](const auto& a, const auto& b) {
            const int c =
                QString::fromStdString(a.name).localeAwareCompare(QString::fromStdString(b.name));
            return ascending ? c < 0 : c > 0;
        });
    } else {
        std::stable_sort(shown_.begin(), shown_.end(), [&](const auto& a, const auto& b) {
            return ascending ? a.id < b.id : a.id > b.id;
        });
    }

    std::vector<TextRow> rows;
    rows.reserve(shown_.size());
    size_t at = 0;
    for (size_t i = 0; i < shown_.size(); ++i) {
        const ProgenyFigures& f = shown_[i];
        TextRow r;
        r.id = f.id;
        r.cells.push_back(f.name);
        for (const RankingColumn& c : columns_)
            r.cells.push_back(utf8(rankingCell(c.field, f)));
        rows.push_back(std::move(r));
        if (f.id == keep) at = i;
    }
    rankingRows_->setRows(std::move(rows));
    ranking_->start(rankingRows_->view(), rankingRows_->decl());
    const QString who =
        role() == Role::Sire ? QStringLiteral("Производителей") : QStringLiteral("Маток");
    count_->setText(QStringLiteral("%1 в списке: %2 (всего с потомством: %3)")
                        .arg(who)
                        .arg(shown_.size())
                        .arg(all.size()));
    // The wanted dog is highlighted (at the top of the page) once the list has shown its first
    // page.
    QTimer::singleShot(0, this, [this, at] {
        BrowseEngine* e = ranking_->engine();
        if (e && at > 0 && at < shown_.size() && !e->busy()) {
            rankingRows_->view().reget(OrderedView::positionOf(at));
            e->setRefreshMode(RefreshMode::OnPosition);
            e->refreshPage();
            e->postNewSelection();
        }
        followHighlight();
    });
    if (shown_.empty()) showDetail(-1);
}

void ProgenyWindow::followHighlight() {
    BrowseEngine* e = ranking_->engine();
    if (!e || e->busy()) return;
    const int cur = e->currentRow();
    if (cur < 1 || cur > e->rowCount()) return showDetail(-1);
    const auto row = rankingRows_->rowOf(e->rows()[size_t(cur - 1)]);
    showDetail(row ? shown_[*row].id : -1);
}

void ProgenyWindow::showDetail(int64_t id) {
    if (id == detailId_) return;
    detailId_ = id;
    detail_ = ProgenyFigures();
    const bool sire = role() == Role::Sire;
    const bool grand = grand_->isChecked();
    groupsTitle_->setText(grand  ? QStringLiteral("Через потомков")
                          : sire ? QStringLiteral("По матерям")
                                 : QStringLiteral("По отцам"));
    std::vector<TextRow> groups, lines;
    if (id < 0) {
        subject_->setText(QStringLiteral("Нет собаки в списке."));
        summary_->clear();
    } else {
        ProgenyOptions o;
        o.role = role();
        o.grandchildren = grand;
        const ProgenyFiles from = files();
        if (progenyOf(from, id, detail_, o) != kOk) {
            unreadable(from);
            detail_ = ProgenyFigures();
        }
        const ProgenySubject subject = progenySubject(detail_, breedName());
        subject_->setText(subject.scope.isEmpty()
                              ? subject.dog
                              : subject.dog + QStringLiteral(" — ") + subject.scope);
        summary_->setText(progenySummary(detail_).join(QLatin1Char('\n')));
        for (const GroupFigures& g : detail_.groups) {
            TextRow r;
            r.id = g.id;
            const QString name = g.id == 0  ? QStringLiteral("(неизвестна)")
                                 : !g.known ? QStringLiteral("(нет в картотеке)")
                                            : QString::fromStdString(g.name);
            r.cells = {utf8(name),
                       std::to_string(g.litters),
                       std::to_string(g.offspring),
                       std::to_string(g.tried),
                       std::to_string(g.bestDegree[0]),
                       std::to_string(g.bestDegree[1]),
                       std::to_string(g.bestDegree[2]),
                       utf8(progenyMean(g.total))};
            groups.push_back(std::move(r));
        }
        for (const OffspringLine& l : detail_.lines) {
            TextRow r;
            r.id = l.id;
            r.cells = {l.name,
                       utf8(sexText(l.sex)),
                       utf8(dateText(l.born, true)),
                       l.groupId ? std::to_string(l.groupId) : std::string(),
                       std::to_string(l.trials),
                       l.trials ? utf8(degreeText(l.best)) : std::string(),
                       l.bestTotal < 0 ? std::string() : std::to_string(l.bestTotal),
                       std::to_string(l.shows),
                       l.bestPoints < 0 ? std::string() : std::to_string(l.bestPoints)};
            lines.push_back(std::move(r));
        }
    }
    // The mate's column of the offspring says whose number it holds.
    std::vector<ListColumn> cols = lines_->list()->columns();
    cols[4].title = grand  ? QStringLiteral("Через")
                    : sire ? QStringLiteral("Мать")
                           : QStringLiteral("Отец");
    lines_->list()->setColumns(cols);
    groupRows_->setRows(std::move(groups));
    groups_->start(groupRows_->view(), groupRows_->decl());
    lineRows_->setRows(std::move(lines));
    lines_->start(lineRows_->view(), lineRows_->decl());
    printDog_->setEnabled(id >= 0);
}

void ProgenyWindow::unreadable(const ProgenyFiles& from) {
    // "Record Retrieval Error" for the file whose read failed, once; then the window goes back
    // to the one below, as the warning says.
    if (unreadable_) return;
    unreadable_ = true;
    s_.warn(35, from.failed ? from.failed->def().label : std::string_view("DOGS"));
    QTimer::singleShot(0, this, &QWidget::close);
}

void ProgenyWindow::print(std::vector<RenderedPage> pages) {
    if (printing_) return;
    printing_ = true;
    printReport(
        std::move(pages), this, s_.warnings(), progenyPrintHooks(),
        {"Оценка не напечатана: принтер недоступен.\n\nВыберите принтер в меню "
         "\"Файл\", \"Настройка принтера ...\".",
         "Оценка не напечатана: печать прервана.",
         {"Оценка по потомству", "Оценка не напечатана в файл", "Оценка не записана в файл"}},
        [this] { printing_ = false; });
}

void ProgenyWindow::keyPressEvent(QKeyEvent* e) {
    if (e->key() == Qt::Key_Escape) {
        close();
        return;
    }
    QWidget::keyPressEvent(e);
}

void ProgenyWindow::closeEvent(QCloseEvent* e) {
    QWidget::closeEvent(e);
    if (!e->isAccepted() || ended_) return;
    ended_ = true;
    s_.close(kFiles);
    s_.g.response = kResponseCancelled;
    if (Done d = std::move(done_)) d();
}

} // namespace tarvel
