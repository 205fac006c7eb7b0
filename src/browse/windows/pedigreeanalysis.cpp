/*
 * Analyses the pedigree of one dog, or of the puppies of a trial mating, and shows the result in a
 * window. Both entry procedures clear the globals, open the files, get the registry and look up
 * the dogs. A failure leaves through endWithout(); success hands the callback and the open files
 * to a window that deletes itself once closed. There rebuild() does the computing: it fills
 * summary_ from the registry and the two generation boxes, and the header, the figures, the tree,
 * the table and printing draw on that summary. closeEvent() then closes the files and runs the
 * callback.
 */
#include "browse/windows/pedigreeanalysis.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QShortcut>
#include <QSplitter>
#include <QVBoxLayout>

#include "browse/windows/analysispage.h"
#include "browse/windows/analysistree.h"
#include "browse/windows/embeddedlist.h"
#include "browse/windows/progenywindow.h"
#include "print/core/pedigree.h"
#include "records/codec.h"
#include "shell/core/warnings.h"
#include "shell/dialogunits.h"

namespace tarvel {

using namespace tarvel::analysis;

namespace {

// One list serves the opening and both places that close, so the use counters go down by the same
// files they went up by.
constexpr std::initializer_list<FileId> kFiles = {FileId::DOGS, FileId::PORODA};

// The request and response protocol: the request is taken over and both globals cleared.
void takeRequest(Session& s) {
    s.g.request = 0;
    s.g.response = 0;
}

// The breed of a dog, read into a record of its own so that the session's PORODA buffer stays
// as the breed selection left it.
PorodaRec breedOf(Session& s, int64_t breed) {
    PorodaRec r;
    // The key field is written into the record first, because fetch() gets the record's own bytes
    // to search with and to fill.
    r.setNpor(breed);
    constexpr int key = keyOf("POR:KEY_NPOR").index;
    // Any failed read, not just a missing breed, gives a cleared record, so the number set above
    // does not stay behind in it.
    if (s.file(FileId::PORODA).fetch(key, r.bytes()) != kOk) r.clear();
    return r;
}

QString dateText(int32_t day) {
    // An invalid day gives an empty text, by which dogHeader() knows to leave the date out. Day
    // and month are padded to two digits: 1 May 1994 becomes 01.05.1994.
    if (!codec::isValidDay(day)) return {};
    const codec::Date d = codec::dayToDate(day);
    return QStringLiteral("%1.%2.%3")
        .arg(d.day, 2, 10, QLatin1Char('0'))
        .arg(d.month, 2, 10, QLatin1Char('0'))
        .arg(d.year, 4, 10, QLatin1Char('0'));
}

// "Буян, № 99999, кобель, рожд. 01.05.1994" and "Порода: Русская гончая".
std::vector<QString> dogHeader(Session& s, const Registry& reg, int32_t node) {
    const RegistryDog& d = reg.dog(node);
    // The breed is read before the line is built because its tip() takes part in choosing the word
    // for the sex.
    const PorodaRec breed = breedOf(s, d.breed);
    QString line = QStringLiteral("%1, № %2, %3")
                       .arg(QString::fromStdString(reg.name(node)))
                       .arg(d.id)
                       .arg(QString::fromUtf8(sexWord(reg.polBytes(node), breed.tip()).data()));
    // Without a valid birth date the whole clause goes, its leading comma included.
    if (const QString born = dateText(d.born); !born.isEmpty())
        line += QStringLiteral(", рожд. ") + born;
    return {line, QStringLiteral("Порода: ") + QString::fromStdString(breed.poroda())};
}

// Ends a procedure that opened no window: the message, the files closed, the response.
void endWithout(Session& s, const QString& message, Done done) {
    // An empty message means the user has already been told: registryOf() gives its own warning.
    if (!message.isEmpty()) s.warnings().showMessage("Анализ родословной", message.toStdString());
    // The files are closed and the response is set before the callback runs, so the caller
    // continues with both settled.
    s.close(kFiles);
    s.g.response = kResponseCancelled;
    if (done) done();
}

// The pedigree of the session's registry, or the read error said and null.
std::shared_ptr<const Registry> registryOf(Session& s) {
    auto reg = sharedRegistry(s.file(FileId::DOGS));
    if (!reg) s.warn(kRecordRetrievalWarning, "DOGS");
    return reg;
}

// The dog numbered `id`, or why there is none (`why` then says it).
int32_t dogNumbered(const Registry& reg, int64_t id, QString& why) {
    // Number 0 means that no dog was chosen; it is never looked up and gets a message of its own.
    const int32_t node = id == 0 ? kNone : reg.nodeOfId(id);
    if (node == kNone)
        why = id == 0 ? QStringLiteral("Собака не выбрана.")
                      : QStringLiteral("В картотеке нет собаки с номером %1.").arg(id);
    else if (reg.graph().inOrBelowLoop(node))
        why = loopText(reg, node);
    // The text decides, not the node: a dog in or below a loop has a valid node and is still
    // refused. So `why` must be empty on entry, or a good dog would come back as kNone.
    return why.isEmpty() ? node : kNone;
}

} // namespace

void pedigreeAnalysis(Session& s, QWidget* caller, Done done) {
    takeRequest(s);
    s.open(kFiles);
    const auto reg = registryOf(s);
    if (!reg) return endWithout(s, {}, std::move(done));
    QString why;
    const int32_t node = dogNumbered(*reg, s.dog.id(), why);
    if (node == kNone) return endWithout(s, why, std::move(done));
    PedigreeAnalysisWindow::Subject subject;
    subject.dog = node;
    // Nobody keeps the pointer: the constructor shows the window, and WA_DeleteOnClose frees it
    // after closing.
    new PedigreeAnalysisWindow(s, caller, reg, subject, std::move(done));
}

void testMating(Session& s, QWidget* caller, int64_t sireId, int64_t damId, Done done) {
    takeRequest(s);
    s.open(kFiles);
    const auto reg = registryOf(s);
    if (!reg) return endWithout(s, {}, std::move(done));
    QString why;
    const int32_t sire = dogNumbered(*reg, sireId, why);
    // The dam is looked up only if the sire was accepted, so `why` keeps the first reason found.
    const int32_t dam = why.isEmpty() ? dogNumbered(*reg, damId, why) : kNone;
    // The test on `why` must come first. With both numbers 0, sire and dam are both kNone and
    // compare equal, yet the message must remain that no dog is chosen.
    if (why.isEmpty() && sire == dam) why = QStringLiteral("Отец и мать — одна и та же собака.");
    if (!why.isEmpty()) return endWithout(s, why, std::move(done));
    PedigreeAnalysisWindow::Subject subject;
    subject.sire = sire;
    subject.dam = dam;
    new PedigreeAnalysisWindow(s, caller, reg, subject, std::move(done));
}

// The analyst is built from the member reg_, as the parameter has already been moved from; reg_
// must therefore stay declared before analyst_. The body creates all widgets, connects them, and
// only then fills and shows the window.
PedigreeAnalysisWindow::PedigreeAnalysisWindow(Session& session, QWidget* caller,
                                               std::shared_ptr<const Registry> reg, Subject subject,
                                               Done done)
    : QWidget(caller, Qt::Window), s_(session), reg_(std::move(reg)),
      analyst_(std::make_unique<Analyst>(reg_->graph())), subject_(subject), done_(std::move(done)),
      ancestors_(session) {
    setAttribute(Qt::WA_DeleteOnClose);
    // Without a caller there is no window to be modal to, so the whole application is blocked
    // instead.
    setWindowModality(caller ? Qt::WindowModal : Qt::ApplicationModal);
    const bool mating = subject_.dog == kNone;
    setWindowTitle(mating ? QStringLiteral("Пробная вязка") : QStringLiteral("Анализ родословной"));
    const DialogUnits du(font());

    header_ = new QLabel(this);
    // The default text format guesses: a dog's name that looks like markup would be drawn as rich
    // text. Plain text shows it as it is stored.
    header_->setTextFormat(Qt::PlainText);
    figures_ = new QLabel(this);
    figures_->setTextFormat(Qt::PlainText);
    completeness_ = new QLabel(this);
    completeness_->setTextFormat(Qt::PlainText);
    completeness_->setWordWrap(true);
    QFont bold = header_->font();
    bold.setBold(true);
    header_->setFont(bold);
    figures_->setFont(bold);

    auto* treeBox = new QGroupBox(QStringLiteral("Дерево родословной"), this);
    treeGenerations_ = new QComboBox(treeBox);
    // The number is stored as item data for rebuild(). The first item added becomes the current
    // one, so the tree starts with 4 generations.
    for (int g = 4; g <= 6; ++g)
        treeGenerations_->addItem(QString::number(g), g);
    auto* treeLabel = new QLabel(QStringLiteral("&Поколений:"), treeBox);
    treeLabel->setBuddy(treeGenerations_);
    // Created without a parent because setWidget() below hands it over to the scroll area.
    tree_ = new PedigreeTreeView;
    treeScroll_ = new QScrollArea(treeBox);
    treeScroll_->setWidget(tree_);
    treeScroll_->setWidgetResizable(true);
    auto* treeRow = new QHBoxLayout;
    treeRow->addWidget(treeLabel);
    treeRow->addWidget(treeGenerations_);
    treeRow->addStretch();
    auto* treeLayout = new QVBoxLayout(treeBox);
    treeLayout->addLayout(treeRow);
    treeLayout->addWidget(treeScroll_);

    auto* tableBox = new QGroupBox(QStringLiteral("Общие предки отца и матери"), this);
    tableDepth_ = new QComboBox(tableBox);
    // Added first, so the table starts with common ancestors at full depth.
    tableDepth_->addItem(QStringLiteral("все"), kFullDepth);
    for (int g : {4, 6, 8})
        tableDepth_->addItem(QString::number(g), g);
    auto* depthLabel = new QLabel(QStringLiteral("П&околений:"), tableBox);
    depthLabel->setBuddy(tableDepth_);
    table_ = new EmbeddedList(s_, tableBox);
    // The order matches the fields rebuild() puts into an AncestorRow: number, name, generations,
    // own F, contribution.
    table_->list()->setColumns({
        listColumn(QStringLiteral("№"), 24, Qt::AlignRight),
        listColumn(QStringLiteral("Кличка"), 62),
        listColumn(QStringLiteral("Поколения (отец – мать)"), 84),
        listColumn(QStringLiteral("Собств. F"), 36, Qt::AlignRight),
        listColumn(QStringLiteral("Вклад в F"), 36, Qt::AlignRight),
    });
    auto* depthRow = new QHBoxLayout;
    depthRow->addWidget(depthLabel);
    depthRow->addWidget(tableDepth_);
    depthRow->addStretch();
    auto* tableLayout = new QVBoxLayout(tableBox);
    tableLayout->addLayout(depthRow);
    tableLayout->addWidget(table_, 1);

    auto* split = new QSplitter(Qt::Horizontal, this);
    split->addWidget(treeBox);
    split->addWidget(tableBox);
    // These factors share out later changes of width, 3 to 2; the starting widths are set at the
    // end of the constructor.
    split->setStretchFactor(0, 3);
    split->setStretchFactor(1, 2);
    split->setChildrenCollapsible(false);

    print_ = new QPushButton(QStringLiteral("П&ечать..."), this);
    close_ = new QPushButton(QStringLiteral("&Закрыть"), this);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(print_);
    buttons->addWidget(close_);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(header_);
    layout->addWidget(figures_);
    if (mating) {
        // Beside the puppies' F, what the sire's and the dam's offspring did.
        progenyLines_ = matingProgeny(s_, reg_->dog(subject_.sire).id, reg_->dog(subject_.dam).id);
        QStringList lines;
        for (const QString& l : progenyLines_)
            lines << l;
        progeny_ = new QLabel(lines.join(QLatin1Char('\n')), this);
        progeny_->setTextFormat(Qt::PlainText);
        progeny_->setWordWrap(true);
        layout->addWidget(progeny_);
    }
    layout->addWidget(completeness_);
    layout->addWidget(split, 1);
    layout->addLayout(buttons);

    // Connected only after the boxes are filled: the first addItem() already changes the current
    // index and would call rebuild() before the tree and the table exist.
    connect(treeGenerations_, &QComboBox::currentIndexChanged, this, [this] { rebuild(); });
    connect(tableDepth_, &QComboBox::currentIndexChanged, this, [this] { rebuild(); });
    connect(close_, &QPushButton::clicked, this, &QWidget::close);
    // A plain QWidget, unlike a QDialog, does not close on Escape by itself.
    auto* escape = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    connect(escape, &QShortcut::activated, this, &QWidget::close);
    connect(print_, &QPushButton::clicked, this, [this] {
        // Further clicks are ignored until printAnalysis() calls back; the flag is cleared nowhere
        // else.
        if (printing_) return;
        printing_ = true;
        printAnalysis(summary_, this, s_.warnings(), [this] { printing_ = false; });
    });

    // Needs every widget above, and runs before show() so that the window appears already filled.
    rebuild();
    resize(du.toPixels(QSize(640, 340)));
    // The tree takes the larger part: a 6-generation tree needs the width.
    split->setSizes({du.toPixelsX(360), du.toPixelsX(270)});
    show();
}

PedigreeAnalysisWindow::~PedigreeAnalysisWindow() = default;

QString PedigreeAnalysisWindow::figuresText(const AnalysisSummary& s) {
    // All four values go in with a single arg() call, so a percent sign inside one value cannot be
    // taken for the marker of the next.
    QString t =
        QStringLiteral("F по всем поколениям: %1     по 4 поколениям: %2     по 6: %3     "
                       "по 8: %4")
            .arg(percentText(s.fullF), percentText(s.f4), percentText(s.f6), percentText(s.f8));
    if (s.mating)
        t += QStringLiteral("\nКоэффициент родства отца и матери R: %1     F отца: %2     F "
                            "матери: %3")
                 .arg(percentText(s.mating->relationship), percentText(s.mating->sireF),
                      percentText(s.mating->damF));
    return t;
}

void PedigreeAnalysisWindow::rebuild() {
    // The item data is read, not the text: the entry "все" has no number in its text but carries
    // kFullDepth.
    const int generations = treeGenerations_->currentData().toInt();
    const int depth = tableDepth_->currentData().toInt();
    if (subject_.dog != kNone) {
        summary_ = dogSummary(*reg_, *analyst_, subject_.dog, depth, generations);
        // Only a dog's analysis gets its header here; a mating keeps the one matingSummary()
        // delivered.
        summary_.header = dogHeader(s_, *reg_, subject_.dog);
    } else {
        summary_ = matingSummary(*reg_, *analyst_, subject_.sire, subject_.dam, depth, generations);
        // The summary has just been replaced as a whole, so the progeny lines, read once in the
        // constructor, are put back each time for the printed page.
        summary_.progeny = progenyLines_;
    }
    QStringList header;
    for (const QString& h : summary_.header)
        header << h;
    header_->setText(header.join(QStringLiteral("\n")));
    figures_->setText(figuresText(summary_));
    completeness_->setText(QStringLiteral("Полных поколений: %1     Глубина родословной: %2     "
                                          "Полнота по поколениям: %3")
                               .arg(summary_.completeness.complete)
                               .arg(summary_.completeness.deepest)
                               .arg(completenessText(summary_.completeness)));
    tree_->setTree(summary_.tree);
    std::vector<AncestorRow> rows;
    for (const AncestorLine& a : summary_.ancestors)
        rows.push_back(
            {a.id, a.name.toStdString(), a.generations.toStdString(), a.ownF, a.contribution});
    // The rows must be in place before start() hands their view to the table, which begins afresh
    // at every rebuild.
    ancestors_.setRows(std::move(rows));
    table_->start(ancestors_.view(), ancestors_.decl());
}

void PedigreeAnalysisWindow::closeEvent(QCloseEvent* e) {
    QWidget::closeEvent(e);
    // A repeated close event must not close the files or run the callback twice.
    if (!e->isAccepted() || ended_) return;
    ended_ = true;
    s_.close(kFiles);
    s_.g.response = kResponseCancelled;
    // The callback is moved into a local and runs inside the close event, before the window is
    // deleted; an empty one is skipped.
    if (Done d = std::move(done_)) d();
}

} // namespace tarvel
