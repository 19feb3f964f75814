/*
 * Exposes a TDBGrid to Qt accessibility as a table: installGridAccessibility registers, once per
 * process, a factory that wraps each grid in GridAccessible. Its children are the column titles
 * followed by the shown cells row by row, so a child's index is (row + 1) × columns + column, and
 * notifyGridFocus uses the same formula. Cell interfaces are made on demand, registered with Qt
 * and cached by row and column; they hold only a guarded grid pointer and coordinates, and read
 * text, geometry and state from the grid on every call.
 */
#include "datactl/widgets/accessiblegrid.h"

#include "datactl/widgets/dbgrid.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QHash>
#include <QPointer>

#include <mutex>

namespace datactl {
namespace {

class GridAccessible;

// One cell of the rows shown, or (row -1) a column title.
class GridCellAccessible : public QAccessibleInterface, public QAccessibleTableCellInterface {
public:
    GridCellAccessible(TDBGrid* grid, int row, int column)
        : grid_(grid), row_(row), column_(column) {}

    // Turns false once the grid is destroyed, since the QPointer then reads null; text, rect and
    // state then return empty or invalid results.
    bool isValid() const override { return !grid_.isNull(); }
    QObject* object() const override { return nullptr; }
    // A cell has no window of its own; it reports the top-level window holding the grid.
    QWindow* window() const override { return grid_ ? grid_->window()->windowHandle() : nullptr; }
    QAccessibleInterface* parent() const override {
        return QAccessible::queryAccessibleInterface(grid_.data());
    }
    QAccessibleInterface* child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }
    QAccessibleInterface* childAt(int, int) const override { return nullptr; }
    QString text(QAccessible::Text t) const override {
        if (!grid_ || (t != QAccessible::Name && t != QAccessible::Value)) {
            return {};
        }
        // Name and Value both give the visible text: the column title on the header row, otherwise
        // the cell's text; other kinds are empty.
        return row_ < 0 ? grid_->ColumnTitle(column_) : grid_->CellText(row_, column_);
    }
    void setText(QAccessible::Text, const QString&) override {}
    QRect rect() const override {
        if (!grid_) {
            return {};
        }
        const QRect r = grid_->CellRect(row_, column_);
        // CellRect is in viewport coordinates and is mapped to the screen, since accessibility
        // rectangles are global.
        return QRect(grid_->viewport()->mapToGlobal(r.topLeft()), r.size());
    }
    QAccessible::Role role() const override {
        return row_ < 0 ? QAccessible::ColumnHeader : QAccessible::Cell;
    }
    QAccessible::State state() const override {
        QAccessible::State s;
        if (!grid_) {
            s.invalid = true;
            return s;
        }
        // Title cells are neither focusable nor selectable; a data cell is selected when it is the
        // grid's current row and selected column, and focused only while the grid or its in-place
        // editor has keyboard focus.
        s.focusable = row_ >= 0;
        s.selectable = row_ >= 0;
        s.readOnly = grid_->ReadOnly();
        if (isSelected()) {
            s.selected = true;
            s.focused = grid_->hasFocus() || grid_->InplaceEditor()->hasFocus();
        }
        return s;
    }
    void* interface_cast(QAccessible::InterfaceType type) override {
        return type == QAccessible::TableCellInterface
                   ? static_cast<QAccessibleTableCellInterface*>(this)
                   : nullptr;
    }

    bool isSelected() const override {
        return grid_ && row_ >= 0 && row_ == grid_->Row() && column_ == grid_->SelectedIndex();
    }
    QList<QAccessibleInterface*> columnHeaderCells() const override;
    QList<QAccessibleInterface*> rowHeaderCells() const override { return {}; }
    int columnIndex() const override { return column_; }
    int rowIndex() const override { return row_; }
    int columnExtent() const override { return 1; }
    int rowExtent() const override { return 1; }
    QAccessibleInterface* table() const override { return parent(); }

private:
    QPointer<TDBGrid> grid_;
    int row_;
    int column_;
};

class GridAccessible : public QAccessibleWidget, public QAccessibleTableInterface {
public:
    explicit GridAccessible(TDBGrid* grid) : QAccessibleWidget(grid, QAccessible::Table) {}
    ~GridAccessible() override {
        // Cells registered by cell() are deleted here by id, so none outlives the grid's
        // interface.
        for (QAccessible::Id id : std::as_const(cells_)) {
            QAccessible::deleteAccessibleInterface(id);
        }
    }

    TDBGrid* grid() const { return static_cast<TDBGrid*>(object()); }

    // Children: the column titles, then the shown cells row by row.
    int childCount() const override { return columnCount() * (rowCount() + 1); }
    QAccessibleInterface* child(int index) const override {
        const int columns = columnCount();
        if (columns == 0 || index < 0 || index >= childCount()) {
            return nullptr;
        }
        // The row is index / columns - 1, so with 3 columns index 4 is row 0, column 1, and
        // indexes 0 to 2 are titles at row -1.
        return cell(index / columns - 1, index % columns);
    }
    int indexOfChild(const QAccessibleInterface* child) const override {
        // Scroll bars and interfaces that are not table cells are not counted as children; for a
        // cell this inverts child(): row 0, column 1 of 3 columns gives 4.
        if (child == nullptr || child->role() == QAccessible::ScrollBar) {
            return -1;
        }
        auto* c = const_cast<QAccessibleInterface*>(child)->tableCellInterface();
        if (c == nullptr) {
            return -1;
        }
        return (c->rowIndex() + 1) * columnCount() + c->columnIndex();
    }
    QAccessibleInterface* focusChild() const override {
        // With no shown rows or columns there is no current cell.
        if (rowCount() == 0 || columnCount() == 0) {
            return nullptr;
        }
        return cell(grid()->Row(), grid()->SelectedIndex());
    }
    void* interface_cast(QAccessible::InterfaceType type) override {
        if (type == QAccessible::TableInterface) {
            return static_cast<QAccessibleTableInterface*>(this);
        }
        return QAccessibleWidget::interface_cast(type);
    }

    // QAccessibleTableInterface
    QAccessibleInterface* caption() const override { return nullptr; }
    QAccessibleInterface* summary() const override { return nullptr; }
    QAccessibleInterface* cellAt(int row, int column) const override {
        if (row < 0 || row >= rowCount() || column < 0 || column >= columnCount()) {
            return nullptr;
        }
        return cell(row, column);
    }
    // At most one cell, the current one, counts as selected; rows and columns never do, and
    // selection requests are refused.
    int selectedCellCount() const override { return rowCount() > 0 ? 1 : 0; }
    QList<QAccessibleInterface*> selectedCells() const override {
        if (rowCount() == 0 || columnCount() == 0) {
            return {};
        }
        return {cell(grid()->Row(), grid()->SelectedIndex())};
    }
    QString columnDescription(int column) const override { return grid()->ColumnTitle(column); }
    QString rowDescription(int) const override { return {}; }
    int selectedColumnCount() const override { return 0; }
    int selectedRowCount() const override { return 0; }
    int columnCount() const override { return grid()->ColumnCount(); }
    int rowCount() const override { return grid()->ShownRowCount(); }
    QList<int> selectedColumns() const override { return {}; }
    QList<int> selectedRows() const override { return {}; }
    bool isColumnSelected(int) const override { return false; }
    bool isRowSelected(int) const override { return false; }
    bool selectRow(int) override { return false; }
    bool selectColumn(int) override { return false; }
    bool unselectRow(int) override { return false; }
    bool unselectColumn(int) override { return false; }
    void modelChange(QAccessibleTableModelChangeEvent*) override {}

    // The cell objects are made on demand and live as long as the grid's interface: their text is
    // read from the grid each time, so they never go stale.
    QAccessibleInterface* cell(int row, int column) const {
        // Rows are shifted by one so the title row -1 packs as 0 in the high 32 bits, with the
        // column in the low 32: row 2, column 5 gives (3 << 32) | 5.
        const quint64 key = (static_cast<quint64>(static_cast<quint32>(row + 1)) << 32) |
                            static_cast<quint32>(column);
        if (auto it = cells_.constFind(key); it != cells_.constEnd()) {
            return QAccessible::accessibleInterface(*it);
        }
        auto* c = new GridCellAccessible(grid(), row, column); // owned by Qt's registry
        // Registration yields the id kept in the cache; later calls look the interface up by that
        // id.
        cells_.insert(key, QAccessible::registerAccessibleInterface(c));
        return c;
    }

private:
    mutable QHash<quint64, QAccessible::Id> cells_;
};

QList<QAccessibleInterface*> GridCellAccessible::columnHeaderCells() const {
    // The header cell comes from the same table interface's cache; title cells themselves have no
    // header.
    auto* table = dynamic_cast<GridAccessible*>(parent());
    if (table == nullptr || row_ < 0) {
        return {};
    }
    return {table->cell(-1, column_)};
}

QAccessibleInterface* gridFactory(const QString& /*key*/, QObject* object) {
    // Only TDBGrid objects get this interface; null for anything else leaves them to Qt's other
    // factories.
    if (auto* grid = qobject_cast<TDBGrid*>(object)) {
        return new GridAccessible(grid); // owned by Qt's registry
    }
    return nullptr;
}

} // namespace

void installGridAccessibility() {
    static std::once_flag once;
    // call_once makes repeated calls, from any thread, install the factory just once.
    std::call_once(once, [] { QAccessible::installFactory(gridFactory); });
}

void notifyGridFocus(TDBGrid& grid) {
    // Skipped when no accessibility client is active or there is no cell to focus.
    if (!QAccessible::isActive() || grid.ShownRowCount() == 0 || grid.ColumnCount() == 0) {
        return;
    }
    QAccessibleEvent event(&grid, QAccessible::Focus);
    // The index follows GridAccessible's layout, titles first: current row 0, column 2 of 4
    // columns is child 6.
    event.setChild((grid.Row() + 1) * grid.ColumnCount() + grid.SelectedIndex());
    QAccessible::updateAccessibility(&event);
}

} // namespace datactl
