// The small window shown while a report is generated: a first line, a progress bar, a
// percentage line and "Cancel". A repeating timer drives the work, one batch per tick, so
// the window keeps handling its events between batches.
#pragma once

#include <QDialog>
#include <QTimer>

#include <cstdint>
#include <functional>

class QLabel;
class QProgressBar;
class QPushButton;

namespace tarvel {

// The share of the expected records processed so far, in whole percent, at most 100; 0 when
// nothing is expected (a division by 0 gives 0).
int progressPercent(int64_t processed, int64_t expected);
// The percentage line for `percent`: the number in three positions, right-aligned, then
// "% Completed".
QString progressPercentLine(int percent);

class ProgressWindow : public QDialog {
    Q_OBJECT
public:
    explicit ProgressWindow(QWidget* parent);

    // Runs once when the window has opened.
    std::function<void()> onOpened;
    // Runs on every tick of the timer while the window is open.
    std::function<void()> onTick;
    // Runs once when the window has closed, for whatever reason.
    std::function<void()> onClosed;
    // "Cancel" was pressed (before the window closes).
    std::function<void()> onCancel;

    void setFirstLine(const QString& text);
    void setPercentLine(const QString& text);
    void setBar(int value);
    QString firstLine() const;
    QString percentLine() const;
    int bar() const;
    QPushButton* cancelButton() const { return cancel_; }
    QTimer& timer() { return timer_; }

protected:
    void showEvent(QShowEvent* e) override;
    void done(int r) override;

private:
    QLabel* first_;
    QLabel* percent_;
    QProgressBar* bar_;
    QPushButton* cancel_;
    QTimer timer_;
    bool opened_ = false;
    bool closed_ = false;
};

} // namespace tarvel
