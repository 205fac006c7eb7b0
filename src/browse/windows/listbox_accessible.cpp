/*
 * Presents the list box to screen readers as a table of the page now shown. Qt asks the factory
 * for an interface to a list box and gets a ListBoxAccessible, which hands out ListBoxCell objects
 * for headings and data through one shared cache, cell(). Both read columns, texts, rectangles and
 * highlight from the live list box, so nothing here has to be refreshed when the page changes.
 * Rows count from 0 here with -1 for the headings, while the list box counts from 1 with 0 for the
 * headings, hence the many shifts by one.
 */
#include "browse/windows/listbox_accessible.h"

#include <QAccessible>

#include "browse/windows/listbox.h"

namespace tarvel {

namespace {

// A column's heading as a reader says it: under a group heading, the group first. Two
// columns may share a title under different groups (the descendants list's mate "Кличка"
// beside the offspring's own), and the screen tells them apart only by the group above.
QString headingText(const ListColumn& c) {
    // A group of blanks counts as no group, and the title is then returned untrimmed. Group " Dam
    // " with title "Name" gives "Dam: Name".
    if (c.group.trimmed().isEmpty()) return c.title;
    return c.group.trimmed() + QStringLiteral(": ") + c.title.trimmed();
}

// One cell of the table, or (row -1) the heading of a column. It holds no text of its own:
// it reads the list box each time, so a new page needs no new interfaces.
class ListBoxCell : public QAccessibleInterface, public QAccessibleTableCellInterface {
public:
    ListBoxCell(ListBox* list, int row, int column) : list_(list), row_(row), column_(column) {}

    bool isValid() const override {
        // The pointer turns null when the list box is destroyed, and a row can drop off a shorter
        // page, so a cell kept by a reader may become invalid and later valid again. Headings stay
        // valid on an empty page.
        return list_ && column_ < int(list_->columns().size()) &&
               (row_ < 0 || row_ < int(list_->shownCells().size()));
    }
    QObject* object() const override { return nullptr; }
    QWindow* window() const override {
        return list_ && list_->window() ? list_->window()->windowHandle() : nullptr;
    }
    QAccessibleInterface* parent() const override {
        // Qt caches one interface per object, so this yields the same pointer each time;
        // indexOfChild() relies on that when it compares table() with itself.
        return list_ ? QAccessible::queryAccessibleInterface(list_.data()) : nullptr;
    }
    QAccessibleInterface* child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }
    QAccessibleInterface* childAt(int, int) const override { return nullptr; }

    QString text(QAccessible::Text t) const override {
        if (!isValid() || (t != QAccessible::Name && t != QAccessible::Value)) return {};
        if (row_ < 0) return headingText(list_->columns()[size_t(column_)]);
        const auto& row = list_->shownCells()[size_t(row_)];
        // A row may hold fewer texts than there are columns; the missing ones read as empty.
        return size_t(column_) < row.size() ? row[size_t(column_)] : QString();
    }
    void setText(QAccessible::Text, const QString&) override {}
    QRect rect() const override {
        if (!isValid()) return {};
        // The shift turns heading row -1 into the list box's row 0. Readers expect screen
        // coordinates, hence the mapping.
        const QRect r = list_->cellRectangle(row_ + 1, column_);
        return QRect(list_->mapToGlobal(r.topLeft()), r.size());
    }
    QAccessible::Role role() const override {
        return row_ < 0 ? QAccessible::ColumnHeader : QAccessible::Cell;
    }
    QAccessible::State state() const override {
        QAccessible::State s;
        if (!isValid()) {
            s.invalid = true;
            return s;
        }
        if (row_ >= 0) {
            s.selectable = true;
            s.focusable = true;
            const bool current = row_ + 1 == list_->highlighted();
            s.selected = current;
            // The highlight covers a whole row, but just its first cell reports focus, the same
            // cell that focusChild() returns.
            s.focused = current && column_ == 0 && list_->hasFocus();
        }
        return s;
    }
    void* interface_cast(QAccessible::InterfaceType t) override {
        // The cast must come before the conversion to void*, as this second base class lies at a
        // different address from the object's start.
        if (t == QAccessible::TableCellInterface)
            return static_cast<QAccessibleTableCellInterface*>(this);
        return nullptr;
    }

    // QAccessibleTableCellInterface
    bool isSelected() const override { return isValid() && row_ + 1 == list_->highlighted(); }
    QList<QAccessibleInterface*> columnHeaderCells() const override {
        if (row_ < 0 || !table()) return {};
        // The cast holds because the factory builds a ListBoxAccessible for a list box.
        return {static_cast<ListBoxAccessible*>(table())->headingAt(column_)};
    }
    QList<QAccessibleInterface*> rowHeaderCells() const override { return {}; }
    int columnIndex() const override { return column_; }
    int rowIndex() const override { return row_; }
    int columnExtent() const override { return 1; }
    int rowExtent() const override { return 1; }
    QAccessibleInterface* table() const override { return parent(); }

private:
    QPointer<ListBox> list_;
    int row_;
    int column_;
};

QAccessibleInterface* listBoxFactory(const QString& className, QObject* object) {
    // Qt tries the class names up the inheritance chain, so a subclass of the list box arrives
    // here under this name too. Null lets other factories have their turn.
    if (className == QLatin1String("tarvel::ListBox") && object && object->isWidgetType())
        return new ListBoxAccessible(static_cast<ListBox*>(object));
    return nullptr;
}

} // namespace

void installListBoxAccessibility() {
    // The static initialiser runs once, so repeated calls add no second factory. Call it before a
    // list box is first queried, since Qt keeps the interface it has already made.
    static const bool installed = [] {
        QAccessible::installFactory(listBoxFactory);
        return true;
    }();
    (void)installed;
}

ListBoxAccessible::ListBoxAccessible(ListBox* list) : QAccessibleWidget(list, QAccessible::Table) {}

// The cells belong to Qt's registry, which knows them by id, so they are removed through it and
// not deleted directly.
ListBoxAccessible::~ListBoxAccessible() {
    for (const auto& [where, id] : cells_)
        QAccessible::deleteAccessibleInterface(id);
}

ListBox* ListBoxAccessible::list() const {
    return static_cast<ListBox*>(widget());
}

void* ListBoxAccessible::interface_cast(QAccessible::InterfaceType t) {
    if (t == QAccessible::TableInterface) return static_cast<QAccessibleTableInterface*>(this);
    return QAccessibleWidget::interface_cast(t);
}

QString ListBoxAccessible::text(QAccessible::Text t) const {
    if (t == QAccessible::Name) {
        // Without a name of its own the list is announced by its window's title.
        const QString name = list()->accessibleName();
        return name.isEmpty() ? list()->window()->windowTitle() : name;
    }
    return QAccessibleWidget::text(t);
}

QAccessibleInterface* ListBoxAccessible::cell(int row, int column) const {
    const auto where = std::make_pair(row, column);
    // The cache keeps ids, not pointers: an id whose interface has gone looks up as null, and a
    // new cell then replaces the entry. Reuse gives a reader the same object for the same place.
    // No bounds are checked here, so callers check first.
    if (auto it = cells_.find(where); it != cells_.end())
        if (QAccessibleInterface* known = QAccessible::accessibleInterface(it->second))
            return known;
    QAccessibleInterface* made = new ListBoxCell(list(), row, column);
    cells_[where] = QAccessible::registerAccessibleInterface(made);
    return made;
}

// The children: the headings first, then the cells row by row.
int ListBoxAccessible::childCount() const {
    // The extra row is the headings: 3 columns and 10 rows make 33 children.
    return (rowCount() + 1) * columnCount();
}

QAccessibleInterface* ListBoxAccessible::child(int index) const {
    const int columns = columnCount();
    // The test for no columns also guards the division below.
    if (index < 0 || columns == 0 || index >= childCount()) return nullptr;
    // With 3 columns, index 2 is the heading of column 2 (row -1), and index 7 is row 1, column 1.
    return cell(index / columns - 1, index % columns);
}

int ListBoxAccessible::indexOfChild(const QAccessibleInterface* child) const {
    if (!child) return -1;
    auto* c = const_cast<QAccessibleInterface*>(child)->tableCellInterface();
    if (!c || c->table() != this) return -1;
    // The inverse of child(): row 1, column 1 of 3 columns gives (1 + 1) * 3 + 1 = 7.
    return (c->rowIndex() + 1) * columnCount() + c->columnIndex();
}

QAccessibleInterface* ListBoxAccessible::childAt(int x, int y) const {
    const QPoint local = list()->mapFromGlobal(QPoint(x, y));
    // Starts at row -1 so that headings can be hit as well; a point outside the cells gives null.
    for (int column = 0; column < columnCount(); ++column)
        for (int row = -1; row < rowCount(); ++row)
            if (list()->cellRectangle(row + 1, column).contains(local)) return cell(row, column);
    return nullptr;
}

QAccessibleInterface* ListBoxAccessible::focusChild() const {
    const int h = list()->highlighted();
    if (!list()->hasFocus() || h < 1 || h > rowCount() || columnCount() == 0) return nullptr;
    return cell(h - 1, 0);
}

QAccessibleInterface* ListBoxAccessible::cellAt(int row, int column) const {
    // Row -1 is refused here although cell() would accept it; headings are reached through
    // headingAt().
    if (row < 0 || row >= rowCount() || column < 0 || column >= columnCount()) return nullptr;
    return cell(row, column);
}

QAccessibleInterface* ListBoxAccessible::headingAt(int column) const {
    if (column < 0 || column >= columnCount()) return nullptr;
    return cell(-1, column);
}

int ListBoxAccessible::selectedCellCount() const {
    return selectedRowCount() * columnCount();
}

QList<QAccessibleInterface*> ListBoxAccessible::selectedCells() const {
    QList<QAccessibleInterface*> out;
    for (int row : selectedRows())
        for (int column = 0; column < columnCount(); ++column)
            out.append(cell(row, column));
    return out;
}

QString ListBoxAccessible::columnDescription(int column) const {
    if (column < 0 || column >= columnCount()) return {};
    return headingText(list()->columns()[size_t(column)]);
}

int ListBoxAccessible::selectedRowCount() const {
    return int(selectedRows().size());
}

int ListBoxAccessible::columnCount() const {
    return int(list()->columns().size());
}

int ListBoxAccessible::rowCount() const {
    return int(list()->shownCells().size());
}

QList<int> ListBoxAccessible::selectedRows() const {
    const int h = list()->highlighted();
    // The highlight is 0 when no row has it and may lie beyond the rows shown; both give an empty
    // list. Otherwise there is a single row, so highlight 3 gives row 2.
    if (h < 1 || h > rowCount()) return {};
    return {h - 1};
}

bool ListBoxAccessible::isRowSelected(int row) const {
    // Without the first test, row -1 would match a highlight of 0.
    return row >= 0 && row + 1 == list()->highlighted();
}

} // namespace tarvel
