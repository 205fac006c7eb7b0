// The two small windows of the report preview: the jump window picks a page, the display
// window edits the number of thumbnails across and down. Both are opened with open() and
// report through QDialog::finished; neither runs an event loop of its own.
#pragma once

#include <QDialog>

class QPushButton;

namespace tarvel {

class RangeSpinBox;

// "Jump to a Report Page": the page box starts at `current` with the range 1 .. `count`;
// accepted means "OK".
class JumpWindow : public QDialog {
    Q_OBJECT
public:
    JumpWindow(int current, int count, QWidget* parent);
    int page() const;
    RangeSpinBox* pageBox() const { return page_; }
    QPushButton* okButton() const { return ok_; }
    QPushButton* cancelButton() const { return cancel_; }

    void accept() override;

private:
    RangeSpinBox* page_;
    QPushButton* ok_;
    QPushButton* cancel_;
};

// "Change the Report Display": across and down, 1 to 10 each. The values stand however the
// window is closed.
class DisplayWindow : public QDialog {
    Q_OBJECT
public:
    DisplayWindow(int across, int down, QWidget* parent);
    int across() const;
    int down() const;
    RangeSpinBox* acrossBox() const { return across_; }
    RangeSpinBox* downBox() const { return down_; }
    QPushButton* okButton() const { return ok_; }

    void done(int result) override;

private:
    RangeSpinBox* across_;
    RangeSpinBox* down_;
    QPushButton* ok_;
};

} // namespace tarvel
