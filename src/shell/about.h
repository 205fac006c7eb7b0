// The about window shown at start-up: the program's picture, name and version and an "OK"
// button. It has no event loop of its own: closed() reports its end.
#pragma once

#include <QDialog>

class QPushButton;

namespace tarvel {

class AboutWindow : public QDialog {
    Q_OBJECT
public:
    explicit AboutWindow(QWidget* parent = nullptr);

    QPushButton* okButton() const { return ok_; }

Q_SIGNALS:
    // The window has closed, by "OK" or by its own close control.
    void closed();

protected:
    void showEvent(QShowEvent* event) override;

private:
    QPushButton* ok_ = nullptr;
};

} // namespace tarvel
