// Shared by the QtTests of the windows: a registry (support/registry.h), events let through,
// keys typed into a widget, what a list box shows, a right click on a row.
#pragma once

#include <QCoreApplication>
#include <QStringList>
#include <QtTest>

#include <QApplication>

#include <functional>
#include <memory>

#include "browse/windows/dogbrowse.h"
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

// The visible top-level window of type W, or null.
template <class W> W* topLevel() {
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* t = qobject_cast<W*>(w); t && t->isVisible()) return t;
    return nullptr;
}

// Closes every visible top-level window but `keep` (the windows a test left open).
inline void closeVisibleTopLevels(const QWidget* keep = nullptr) {
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w != keep && w->isVisible()) w->close();
}

// The dog list of breed 1, "Русская гончая" (type 1), opened in `session` and activated; the
// caller lets the events through.
inline DogBrowse* openHoundList(Session& session, std::function<void()> done) {
    session.poroda.setNpor(1);
    session.poroda.setPoroda("Русская гончая");
    session.poroda.setTip(1);
    auto* w = new DogBrowse(session, nullptr, std::move(done));
    w->activateWindow();
    if (!QTest::qWaitForWindowActive(w)) qWarning("dog list not active");
    return w;
}

} // namespace tarvel::test
