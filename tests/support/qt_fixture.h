// Shared by the QtTests of the windows: a registry (support/registry.h), events let through,
// keys typed into a widget, what a list box shows, a right click on a row.
#pragma once

#include <QCoreApplication>
#include <QStringList>
#include <QtTest>

#include <memory>

#include "browse/windows/listbox.h"
#include "records/codec.h"
#include "support/registry.h"

namespace tarvel::test {

inline int32_t day(int y, int m, int d) {
    return *codec::dateToDay(y, m, d);
}

inline void settle() {
    for (int i = 0; i < 4; ++i)
        QCoreApplication::processEvents();
}

// One key with its text (one character at a time: Cyrillic text included).
inline void key(QWidget* target, Qt::Key k, const QString& text = {}) {
    QTest::sendKeyEvent(QTest::Click, target, k, text, Qt::NoModifier);
    settle();
}
inline void typeChar(QWidget* target, QChar ch) {
    const Qt::Key k =
        ch.isDigit() ? Qt::Key(Qt::Key_0 + ch.digitValue())
                     : (ch.unicode() < 0x80 ? Qt::Key(ch.toUpper().unicode()) : Qt::Key_unknown);
    key(target, k, QString(ch));
}

// The rows as the list box shows them, one list of cell texts per row.
inline QList<QStringList> shownRows(const ListBox* list) {
    QList<QStringList> out;
    for (const auto& row : list->shownCells()) {
        QStringList cells;
        for (const QString& c : row)
            cells << c;
        out << cells;
    }
    return out;
}

// A right click on row `row` (1-based), with the popup answered by `answer` (0: none chosen).
inline void rightClick(ListBox* list, int row, int answer = 0) {
    list->setPopupAnswerForTesting(answer);
    const QPoint at(10,
                    list->headerHeight() + (row - 1) * list->rowHeight() + list->rowHeight() / 2);
    QTest::mouseClick(list, Qt::RightButton, Qt::NoModifier, at);
    settle();
}

} // namespace tarvel::test
