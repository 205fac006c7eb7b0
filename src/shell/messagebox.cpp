#include "shell/messagebox.h"

#include <unistd.h>

#include <QMessageBox>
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
    mb.exec();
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
