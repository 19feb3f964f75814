// The data grid: the dataset's buffered window drawn as rows (the grid asks its link for as
// many records as it has visible rows, and holds nothing else), an indicator column for the
// current row's state, titled columns, the keys of a spreadsheet-like editor and an in-place
// editor for the current cell.
#pragma once

#include "datactl/datalink.h"

#include <QAbstractScrollArea>
#include <QFlags>
#include <QLineEdit>

#include <functional>
#include <optional>
#include <vector>

class QToolButton;

namespace datactl {

enum TDBGridOption : unsigned {
    dgEditing = 1u << 0,
    dgAlwaysShowEditor = 1u << 1,
    dgTitles = 1u << 2,
    dgIndicator = 1u << 3,
    dgColumnResize = 1u << 4,
    dgColLines = 1u << 5,
    dgRowLines = 1u << 6,
    dgTabs = 1u << 7,
    dgRowSelect = 1u << 8,
    dgAlwaysShowSelection = 1u << 9,
    dgConfirmDelete = 1u << 10,
    dgCancelOnExit = 1u << 11,
    dgMultiSelect = 1u << 12,
};
Q_DECLARE_FLAGS(TDBGridOptions, TDBGridOption)
Q_DECLARE_OPERATORS_FOR_FLAGS(TDBGridOptions)

inline constexpr TDBGridOptions kDefaultGridOptions =
    TDBGridOptions(dgEditing | dgTitles | dgIndicator | dgColumnResize | dgColLines | dgRowLines |
                   dgTabs | dgConfirmDelete | dgCancelOnExit);

enum class TColumnButtonStyle { cbsAuto, cbsEllipsis, cbsNone };

// One column of the grid: the field it shows (by name), its title and the title's alignment,
// the cell button style, its width and whether it may be edited.
struct TColumn {
    QString FieldName;
    QString Title; // empty: the field's display name
    Qt::Alignment TitleAlignment = Qt::AlignLeft;
    TColumnButtonStyle ButtonStyle = TColumnButtonStyle::cbsAuto;
    int Width = 64;
    bool ReadOnly = false;
};

class TDBGrid;

// The editor of the current cell, with the cell button at its right end for an ellipsis
// column. The grid handles the keys that move or end editing; it types the rest.
class TDBGridInplaceEdit : public QLineEdit {
    Q_OBJECT
public:
    explicit TDBGridInplaceEdit(TDBGrid& grid);
    void SetButtonVisible(bool on);
    bool ButtonVisible() const;
    QToolButton* EditButton() const { return button_; }

protected:
    bool event(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    TDBGrid& grid_;
    QToolButton* button_ = nullptr;
};

class TDBGrid : public QAbstractScrollArea {
    Q_OBJECT
public:
    explicit TDBGrid(QWidget* parent = nullptr);
    ~TDBGrid() override;

    TDataSource* DataSource() const { return link_.DataSource(); }
    void SetDataSource(TDataSource* source);
    TGridDataLink& DataLink() { return link_; }
    TDataSet* DataSet() const { return link_.Active() ? link_.DataSet() : nullptr; }

    TDBGridOptions Options() const { return options_; }
    void SetOptions(TDBGridOptions options);
    bool ReadOnly() const { return readOnly_; }
    void SetReadOnly(bool on) { readOnly_ = on; }

    // The columns: those set here, or (when none are set) one per field of the dataset.
    const std::vector<TColumn>& Columns() const { return columns_; }
    void SetColumns(std::vector<TColumn> columns);
    int ColumnCount() const { return static_cast<int>(columns_.size()); }
    TField* ColumnField(int column) const;
    QString ColumnTitle(int column) const;

    // The selected column and the row of the current record among the rows shown.
    int SelectedIndex() const { return col_; }
    void SetSelectedIndex(int column);
    TField* SelectedField() const { return ColumnField(col_); }
    int Row() const;
    // The rows the grid shows (and asks its link to buffer), and the records now shown.
    int VisibleRowCount() const { return visibleRows_; }
    int ShownRowCount() const;
    // The display text of a shown cell.
    QString CellText(int row, int column) const;

    TDBGridInplaceEdit* InplaceEditor() const { return editor_; }
    bool EditorMode() const { return editorShown_; }
    void ShowEditor();
    void HideEditor();
    // Whether the user typed into the current cell since it was last loaded.
    bool CellModified() const { return typed_; }

    // Geometry of rows and cells in the viewport (row -1 is the title row; column -1 the
    // indicator).
    int RowHeight() const;
    QRect CellRect(int row, int column) const;
    int RowAt(int y) const;    // -1 title, -2 none
    int ColumnAt(int x) const; // -1 indicator, -2 none

    // The scroll bar's scale: its value over this maximum is the current record's place.
    static constexpr int kScrollRange = 10000;

    std::function<void(TDBGrid&)> OnEditButtonClick;
    std::function<void(TDBGrid&, QKeyEvent&)> OnKeyDown;

    // The grid's key handling (also reached from the in-place editor); true when it used the
    // key. Errors go to the caller.
    bool GridKey(QKeyEvent& event, bool fromEditor);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;
    bool event(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;

private:
    friend class TDBGridInplaceEdit;

    // Link events.
    void LinkActive();
    void DataSetChanged();
    void RecordChanged(TField* field);
    void UpdateData();
    void FocusField(TField* field);
    void BuildDefaultColumns();
    // Widens each date column to its field's longest text in the grid's font.
    void FitColumns();
    void UpdateRowCount();
    void UpdateScrollBar();
    void ScrollAction(int action);

    // Editing.
    bool CanEditCell() const;
    bool EditRequest();
    void TypeChar(QKeyEvent& event);
    void LoadEditor();
    void PlaceEditor();
    // Writes the typed text of the current cell into its field (no post).
    void WriteCell();
    void LeaveGrid();
    void EditButtonClick();

    // Moves.
    void RowDown();
    void RowUp();
    void MoveBy(int distance);
    void SelectColumn(int column);
    void EnsureColumnVisible();
    int ColumnX(int column) const;
    // The wheel moves the current record three rows a notch, in one move of the dataset.
    void Wheel(QWheelEvent& event);
    // The column whose title border lies under `pos` (a drag there sizes the column), or -1.
    int SizingColumnAt(QPoint pos) const;

    TGridDataLink link_;
    TDBGridOptions options_ = kDefaultGridOptions;
    bool readOnly_ = false;
    std::vector<TColumn> columns_;
    bool defaultColumns_ = true;
    int col_ = 0;
    int leftCol_ = 0;
    int visibleRows_ = 1;
    TDBGridInplaceEdit* editor_ = nullptr;
    bool editorShown_ = false;
    bool typed_ = false;
    bool loading_ = false;
    int wheelPending_ = 0;
    // The column being sized by a drag on its title border, or -1.
    int sizingColumn_ = -1;
    // The height of a row in the grid's font; 0 until measured, and again after a font change.
    mutable int rowHeight_ = 0;
    // The widest date text as FitColumns last measured it, with the font and the settings it was
    // measured in: every open lays the columns out again, and the same font and settings give
    // the same width without shaping the texts again.
    struct DateTextWidth {
        QFont font;
        FormatSettings settings;
        int width = 0;
    };
    std::optional<DateTextWidth> dateTextWidth_;
};

} // namespace datactl
