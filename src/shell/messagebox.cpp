#include "shell/messagebox.h"

#include <unistd.h>

#include <QApplication>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <cstdio>

namespace tarvel {

namespace {

struct ButtonMap {
    int value;
    QMessageBox::StandardButton qt;
    const char* text;
};
// The warnings speak English throughout, their buttons too: with Qt's Russian translations
// installed, a standard button would otherwise say "Да" under an English question.
constexpr ButtonMap kButtons[] = {
    {kButtonOk, QMessageBox::Ok, "OK"},
    {kButtonYes, QMessageBox::Yes, "&Yes"},
    {kButtonNo, QMessageBox::No, "&No"},
    {kButtonRetry, QMessageBox::Retry, "Retry"},
    {kButtonCancel, QMessageBox::Cancel, "Cancel"},
};

QMessageBox::Icon qtIcon(BoxIcon icon) {
    switch (icon) {
    case BoxIcon::Exclamation:
        return QMessageBox::Warning;
    case BoxIcon::Question:
        return QMessageBox::Question;
    case BoxIcon::Stop:
        return QMessageBox::Critical;
    }
    return QMessageBox::NoIcon;
}

} // namespace

int QtPresenter::show(const MessageBox& box) {
    QMessageBox mb(qtIcon(box.icon), QString::fromStdString(box.caption),
                   QString::fromStdString(box.text));
    QMessageBox::StandardButtons buttons;
    for (const ButtonMap& b : kButtons)
        if (box.buttons & b.value) buttons |= b.qt;
    mb.setStandardButtons(buttons);
    for (const ButtonMap& b : kButtons)
        if (QAbstractButton* button = mb.button(b.qt)) button->setText(QString::fromLatin1(b.text));
    for (const ButtonMap& b : kButtons)
        if (box.defaultButton == b.value) mb.setDefaultButton(b.qt);
    // The box takes the keyboard from the window that had it. Without a window manager
    // nobody hands it back once the box has gone, and the keys typed next would reach no
    // window: the window that had it gets it back, unless another one has taken it meanwhile.
    const QPointer<QWidget> before = QApplication::activeWindow();
    mb.exec();
    const QWidget* now = QApplication::activeWindow();
    if (before && before->isVisible() && (!now || now == &mb)) before->activateWindow();
    const QMessageBox::StandardButton pressed = mb.standardButton(mb.clickedButton());
    for (const ButtonMap& b : kButtons)
        if (pressed == b.qt) return b.value;
    return box.defaultButton;
}

void QtPresenter::halt(const std::string& stopText) {
    show(haltBox(stopText));
    std::fflush(nullptr);
    ::_exit(0);
}

} // namespace tarvel
