// What a screen reader sees of a list box: a table whose rows are the rows of the page, whose
// columns carry the headings, whose cells hold the whole texts, and whose current row is the
// highlighted one. The toolkit asks for it through the accessibility factory installed here.
#pragma once

#include <QAccessibleWidget>
#include <QPointer>

#include <map>
#include <utility>

namespace tarvel {

class ListBox;

// Makes the toolkit answer a list box with ListBoxAccessible (once per process).
void installListBoxAccessibility();

class ListBoxAccessible : public QAccessibleWidget, public QAccessibleTableInterface {
public:
    explicit ListBoxAccessible(ListBox* list);
    ~ListBoxAccessible() override;

    // QAccessibleInterface
    void* interface_cast(QAccessible::InterfaceType t) override;
    QString text(QAccessible::Text t) const override;
    int childCount() const override;
    QAccessibleInterface* child(int index) const override;
    int indexOfChild(const QAccessibleInterface* child) const override;
    QAccessibleInterface* childAt(int x, int y) const override;
    QAccessibleInterface* focusChild() const override;

    // QAccessibleTableInterface (rows and columns counted from 0)
    QAccessibleInterface* caption() const override { return nullptr; }
    QAccessibleInterface* summary() const override { return nullptr; }
    QAccessibleInterface* cellAt(int row, int column) const override;
    int selectedCellCount() const override;
    QList<QAccessibleInterface*> selectedCells() const override;
    QString columnDescription(int column) const override;
    QString rowDescription(int) const override { return {}; }
    int selectedColumnCount() const override { return 0; }
    int selectedRowCount() const override;
    int columnCount() const override;
    int rowCount() const override;
    QList<int> selectedColumns() const override { return {}; }
    QList<int> selectedRows() const override;
    bool isColumnSelected(int) const override { return false; }
    bool isRowSelected(int row) const override;
    // The highlight is the engine's: a reader cannot move it behind the engine's back.
    bool selectRow(int) override { return false; }
    bool selectColumn(int) override { return false; }
    bool unselectRow(int) override { return false; }
    bool unselectColumn(int) override { return false; }
    void modelChange(QAccessibleTableModelChangeEvent*) override {}

    // The heading of a column as an interface (row -1).
    QAccessibleInterface* headingAt(int column) const;

private:
    ListBox* list() const;
    // The interface of a cell (row -1: the column's heading), made once and kept by the
    // toolkit's registry until this table goes.
    QAccessibleInterface* cell(int row, int column) const;

    mutable std::map<std::pair<int, int>, QAccessible::Id> cells_;
};

} // namespace tarvel
