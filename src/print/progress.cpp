/*
 * Shows the progress of work it does not do itself: the owner supplies callbacks, and the window
 * decides when they run. Showing it queues onOpened, a 10 ms timer then calls onTick, and done(),
 * reached by Cancel, Esc and close(), stops the timer and calls onClosed. The flags opened_ and
 * closed_ go from false to true and never back, so a window serves one run.
 */
#include "print/progress.h"

#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QShowEvent>

#include <algorithm>

#include "shell/dialogunits.h"

namespace tarvel {

// Multiplies before dividing, so 250 of 1000 gives 25000 / 1000 = 25; 1500 of 1000 gives 150 and
// is cut to 100.
int progressPercent(int64_t processed, int64_t expected) {
    if (expected <= 0 || processed <= 0) return 0;
    return int(std::min<int64_t>(100, processed * 100 / expected));
}

QString progressPercentLine(int percent) {
    return QString::number(percent).rightJustified(3) + QStringLiteral("% Completed");
}

ProgressWindow::ProgressWindow(QWidget* parent) : QDialog(parent) {
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowModality(parent ? Qt::WindowModal : Qt::ApplicationModal);
    const DialogUnits du(font());
    setFixedSize(du.toPixels(QSize(142, 59)));
    first_ = new QLabel(this);
    first_->setAlignment(Qt::AlignCenter);
    first_->setGeometry(du.toPixels(QRect(0, 3, 142, 10)));
    bar_ = new QProgressBar(this);
    bar_->setRange(0, 100);
    bar_->setValue(0);
    bar_->setTextVisible(false);
    bar_->setGeometry(du.toPixels(QRect(15, 15, 111, 12)));
    percent_ = new QLabel(this);
    percent_->setAlignment(Qt::AlignCenter);
    percent_->setGeometry(du.toPixels(QRect(0, 30, 142, 10)));
    cancel_ = new QPushButton(QStringLiteral("Cancel"), this);
    cancel_->setGeometry(du.toPixels(QRect(45, 42, 50, 15)));
    connect(cancel_, &QPushButton::clicked, this, [this] {
        // onCancel goes first, because close() leads to onClosed, and the owner's answer must be
        // set by then.
        if (onCancel) onCancel();
        close();
    });
    // The period is short: a pedigree is one record, and the timer only paces the batches.
    timer_.setInterval(10);
    connect(&timer_, &QTimer::timeout, this, [this] {
        if (!closed_ && onTick) onTick();
    });
}

void ProgressWindow::setFirstLine(const QString& text) {
    first_->setText(text);
}
void ProgressWindow::setPercentLine(const QString& text) {
    percent_->setText(text);
}
void ProgressWindow::setBar(int value) {
    bar_->setValue(value);
}
QString ProgressWindow::firstLine() const {
    return first_->text();
}
QString ProgressWindow::percentLine() const {
    return percent_->text();
}
int ProgressWindow::bar() const {
    return bar_->value();
}

void ProgressWindow::showEvent(QShowEvent* e) {
    QDialog::showEvent(e);
    // A hidden window that is shown again gets another show event; the work must not start twice.
    if (opened_) return;
    opened_ = true;
    // The work starts from the event queue, once the window is really up.
    QTimer::singleShot(0, this, [this] {
        if (closed_) return;
        if (onOpened) onOpened();
        // onOpened may itself have closed the window, as the pedigree report does when its first
        // read fails; the timer must not start again after done() stopped it.
        if (!closed_) timer_.start();
    });
}

void ProgressWindow::done(int r) {
    if (!closed_) {
        // Set before the base call, so that a nested or later done() does not run onClosed again.
        // WA_DeleteOnClose deletes the window later, from the event loop, so its members are still
        // there for onClosed.
        closed_ = true;
        timer_.stop();
        QDialog::done(r);
        if (onClosed) onClosed();
        return;
    }
    QDialog::done(r);
}

} // namespace tarvel
