#include "browse/windows/rejectedinput.h"

#include <QApplication>
#include <QLineEdit>
#include <QPointer>

namespace tarvel {

std::function<void()>& rejectedInputBeep() {
    static std::function<void()> beep;
    return beep;
}

void watchRejectedInput(QWidget* window) {
    for (QLineEdit* entry : window->findChildren<QLineEdit*>()) {
        QObject::connect(entry, &QLineEdit::inputRejected, entry, [entry] {
            if (auto& beep = rejectedInputBeep())
                beep();
            else
                QApplication::beep();
            entry->update();
            entry->setFocus(Qt::OtherFocusReason);
        });
    }
}

} // namespace tarvel
