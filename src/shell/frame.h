// The frame window APPFRAME: title, the "&Файл" menu, the status bar with weekday, date and
// time, and the start of breed selections. It stays open from start to end; closing it ends
// the program.
#pragma once

#include <QDateTime>
#include <QKeySequence>
#include <QMainWindow>
#include <QPointer>
#include <QTimer>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "records/session.h"
#include "shell/about.h"

class QAction;
class QLabel;
class QPrintDialog;

namespace tarvel {

// Makes the session of one breed selection.
using SessionFactory = std::function<std::unique_ptr<Session>()>;
// Sessions over the process-wide warnings, the working directory and the owner password.
SessionFactory sessionFactory(WarningSink& warnings, std::string ownerPassword);

// Starts a breed selection that owns the session it is given.
using BreedStarter = std::function<void(std::unique_ptr<Session>)>;
// The current date and time.
using Clock = std::function<QDateTime()>;

// A command of the frame's menu "&Анализ" (the capabilities beside the registry's lists):
// its menu text, status tip and shortcut, and what it does, given the frame as the parent of
// whatever it opens. The program's entry builds the list; the frame knows no window behind it.
struct FrameCommand {
    QString text;
    QString statusTip;
    QKeySequence shortcut;
    std::function<void(QWidget* frame)> run;
};

class AppFrame : public QMainWindow {
    Q_OBJECT
public:
    // `globals` are those of the program's first session, which the frame's own request and
    // response follow; `makeSession` makes the session of every breed selection it starts and
    // `startBreed` starts that breed selection (the program passes startBreedSelection).
    AppFrame(Globals& globals, SessionFactory makeSession, BreedStarter startBreed,
             QWidget* parent = nullptr);
    ~AppFrame() override;

    // Test seams: the clock, and the timer value of the frame's definition in hundredths of a
    // second (0, no timer, unless set). Set them before start().
    void setClock(Clock clock) { clock_ = std::move(clock); }
    void setDefinedTimer(int hundredths) { definedTimer_ = hundredths; }
    // Adds the menu "&Анализ" after "&Файл" with these commands, in this order (none, no
    // menu). Call it before start().
    void setAnalysisCommands(const std::vector<FrameCommand>& commands);

    // The frame procedure: shows the about window and, once it has closed (by "OK" or by
    // its own close control), opens the frame. Returns at once; closed() follows the end.
    void start();

    AboutWindow* aboutWindow() const { return about_; }
    QAction* breedAction() const { return breedAction_; }
    QAction* printerAction() const { return printerAction_; }
    QAction* exitAction() const { return exitAction_; }
    // The actions of the menu "&Анализ", in menu order (empty without one).
    const std::vector<QAction*>& analysisActions() const { return analysisActions_; }
    // The running timer (inactive until the frame is opened).
    const QTimer& timer() const { return timer_; }
    QString dateZoneText() const;
    QString timeZoneText() const;

Q_SIGNALS:
    // The frame has closed: its placement is saved and its response set.
    void closed();

protected:
    void showEvent(QShowEvent* event) override;
    void changeEvent(QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void openFrame();
    void startBreedSelectionSession();
    void choosePorodaMenu();
    void showPrinterSetup();
    void fillStatusBar();
    void refresh();

    Globals& g_;
    SessionFactory makeSession_;
    BreedStarter startBreed_;
    Clock clock_;
    int definedTimer_ = 0;

    // The request and response protocol of the frame procedure.
    int32_t localRequest_ = 0;
    int32_t entryRequest_ = 0;
    int32_t localResponse_ = kResponseCancelled;

    QPointer<AboutWindow> about_;
    QPointer<QPrintDialog> printDialog_;
    QAction* breedAction_ = nullptr;
    QAction* printerAction_ = nullptr;
    QAction* exitAction_ = nullptr;
    std::vector<QAction*> analysisActions_;
    QLabel* dateZone_ = nullptr;
    QLabel* timeZone_ = nullptr;
    QTimer timer_;
    bool opened_ = false;
    bool refreshedOnce_ = false;
    bool closed_ = false;
};

} // namespace tarvel
