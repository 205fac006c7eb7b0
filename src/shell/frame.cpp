#include "shell/frame.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QDialogButtonBox>
#include <QLabel>
#include <QMenuBar>
#include <QPrintDialog>
#include <QPushButton>
#include <QStatusBar>

#include "records/codec.h"
#include "shell/about.h"
#include "shell/core/statustext.h"
#include "shell/placement.h"
#include "shell/printer.h"

namespace tarvel {
namespace {

const QString kPlacementSection = QStringLiteral("ApplWindow");
const QString kPlacementFile = QStringLiteral("tolmar.INI");

} // namespace

SessionFactory sessionFactory(WarningSink& warnings, std::string ownerPassword) {
    return [&warnings, password = std::move(ownerPassword)] {
        // The working directory holds the data files.
        return std::make_unique<Session>(warnings, std::string(), password);
    };
}

AppFrame::AppFrame(Globals& globals, SessionFactory makeSession, BreedStarter startBreed,
                   QWidget* parent)
    : QMainWindow(parent), g_(globals), makeSession_(std::move(makeSession)),
      startBreed_(std::move(startBreed)), clock_(&QDateTime::currentDateTime) {
    setObjectName(QStringLiteral("APPFRAME"));
    setWindowTitle(QStringLiteral("ТАРВЕЛЬ"));
    resize(760, 520);

    QMenu* file = menuBar()->addMenu(QStringLiteral("&Файл"));
    breedAction_ = file->addAction(QStringLiteral("&Порода ..."));
    breedAction_->setStatusTip(QStringLiteral("Выбор новой породы"));
    connect(breedAction_, &QAction::triggered, this, &AppFrame::choosePorodaMenu);
    file->addSeparator();
    printerAction_ = file->addAction(QStringLiteral("&Настройка принтера ..."));
    connect(printerAction_, &QAction::triggered, this, &AppFrame::showPrinterSetup);
    file->addSeparator();
    exitAction_ = file->addAction(QStringLiteral("&Выход"));
    connect(exitAction_, &QAction::triggered, this, &QWidget::close);

    // Zone 1 yields to the menu hints while one is shown; zone 2 keeps the time in view.
    dateZone_ = new QLabel(this);
    dateZone_->setObjectName(QStringLiteral("dateZone"));
    timeZone_ = new QLabel(this);
    timeZone_->setObjectName(QStringLiteral("timeZone"));
    timeZone_->setAlignment(Qt::AlignCenter);
    timeZone_->setMinimumWidth(timeZone_->fontMetrics().horizontalAdvance(QStringLiteral("00:00")) *
                               2);
    statusBar()->addWidget(dateZone_, 1);
    statusBar()->addPermanentWidget(timeZone_);

    connect(&timer_, &QTimer::timeout, this, &AppFrame::fillStatusBar);
}

void AppFrame::setAnalysisCommands(const std::vector<FrameCommand>& commands) {
    if (commands.empty() || !analysisActions_.empty()) return;
    QMenu* menu = menuBar()->addMenu(QStringLiteral("&Анализ"));
    for (const FrameCommand& c : commands) {
        QAction* a = menu->addAction(c.text);
        a->setStatusTip(c.statusTip);
        if (!c.shortcut.isEmpty()) a->setShortcut(c.shortcut);
        connect(a, &QAction::triggered, this, [this, run = c.run] { run(this); });
        analysisActions_.push_back(a);
    }
}

AppFrame::~AppFrame() {
    delete about_;
}

void AppFrame::start() {
    // The frame is built but not shown; it opens when the about window has closed.
    about_ = new AboutWindow();
    connect(about_, &AboutWindow::closed, this, [this] {
        about_->deleteLater();
        openFrame();
    });
    about_->show();
}

void AppFrame::openFrame() {
    if (opened_) return;
    opened_ = true;
    // The font of the application as a whole.
    QFont font = QApplication::font();
    font.setFamily(QStringLiteral("Arial Cyr"));
    QApplication::setFont(font);
    // Take over the request.
    localRequest_ = g_.request;
    entryRequest_ = localRequest_;
    localResponse_ = kResponseCancelled;
    g_.request = kRequestNone;
    g_.response = kResponseNone;

    show();
    restoreWindowPlacement(this, kPlacementSection, kPlacementFile);
    startBreedSelectionSession();
    // The definition's interval in hundredths of a second; outside 1..100 it ticks once a
    // second.
    timer_.start(frameTimerInterval(definedTimer_) * 10);
    fillStatusBar();
}

void AppFrame::startBreedSelectionSession() {
    // Every breed selection runs in a session of its own, which takes the place of the
    // window thread each one would otherwise get; the thread's stack size of 25000 bytes
    // therefore has no meaning here. The frame keeps no link to the selection it starts.
    startBreed_(makeSession_());
}

void AppFrame::choosePorodaMenu() {
    startBreedSelectionSession();
    localRequest_ = entryRequest_;
    refresh();
}

void AppFrame::showPrinterSetup() {
    // The standard set-up dialog on the program's printer, window-modal and without an event
    // loop of its own; the choice stays in the printer once the dialog is accepted.
    if (printDialog_) {
        printDialog_->raise();
        printDialog_->activateWindow();
        return;
    }
    printDialog_ = new QPrintDialog(&programPrinter(), this);
    printDialog_->setAttribute(Qt::WA_DeleteOnClose);
    // A set-up chooses the printer and its settings and prints nothing: no page range, and
    // the accepting button says so.
    printDialog_->setOption(QAbstractPrintDialog::PrintPageRange, false);
    if (auto* buttons = printDialog_->findChild<QDialogButtonBox*>())
        if (QPushButton* accept = buttons->button(QDialogButtonBox::Ok))
            accept->setText(QStringLiteral("OK"));
    printDialog_->open();
}

QString AppFrame::dateZoneText() const {
    return dateZone_->text();
}
QString AppFrame::timeZoneText() const {
    return timeZone_->text();
}

void AppFrame::fillStatusBar() {
    const QDateTime now = clock_();
    const QDate date = now.date();
    const std::optional<int32_t> day = codec::dateToDay(date.year(), date.month(), date.day());
    // A clock outside the years 1801 to 9999 has no day number, and so no date to show.
    dateZone_->setText(day ? QString::fromStdString(frameDateText(*day)) : QString());
    const QTime time = now.time();
    timeZone_->setText(QString::fromStdString(frameTimeText(time.hour(), time.minute())));
}

void AppFrame::refresh() {
    fillStatusBar();
    update();
}

void AppFrame::showEvent(QShowEvent* event) {
    QMainWindow::showEvent(event);
    if (!refreshedOnce_) {
        refreshedOnce_ = true;
        refresh();
    }
}

void AppFrame::changeEvent(QEvent* event) {
    QMainWindow::changeEvent(event);
    if (event->type() == QEvent::ActivationChange && isActiveWindow()) refresh();
}

void AppFrame::closeEvent(QCloseEvent* event) {
    if (closed_) {
        event->accept();
        return;
    }
    closed_ = true;
    timer_.stop();
    saveWindowPlacement(this, kPlacementSection, kPlacementFile);
    g_.response = localResponse_ != kResponseNone ? localResponse_ : kResponseCancelled;
    event->accept();
    Q_EMIT closed();
}

} // namespace tarvel
