/*
 * Shows the records that the data link buffers as rows of cells, with columns the caller gives or,
 * when none are given, one for each field of the dataset, and edits the current cell in a line
 * edit laid over it. The data link's callbacks drive the grid: dataset, scroll and record changes
 * reload the editor, move the thumb and repaint. Keys from the grid and from the editor both go
 * through GridKey, which moves the dataset's record or the selected column. Typed text stays in
 * the editor, marked by `typed_`, until WriteCell stores it: on a column change, on Enter, when
 * the link asks for pending data, or when the focus leaves the grid. The vertical scroll bar is a
 * gauge of the record's place in the dataset, not a pixel offset.
 */
#include "datactl/widgets/dbgrid.h"

#include "datactl/fieldtext.h"
#include "datactl/widgets/accessiblegrid.h"
#include "datactl/widgets/widgetsupport.h"
#include "platform/host.h"

#include <QApplication>
#include <QKeyEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QToolButton>
#include <QWheelEvent>

#include <cstdlib>

namespace datactl {
namespace {

// Width in pixels of the indicator column left of the cells; ColumnX, CellRect and ColumnAt all
// start the cells after it when dgIndicator is set.
constexpr int kIndicatorWidth = 12;
// What a cell needs beside its text: the editor's inset in the cell and its own margins and
// caret (the drawn text keeps 3 pixels to each side).
constexpr int kCellTextMargins = 10;
// How near to a title's right border the pointer sizes the column, and the narrowest column a
// drag leaves.
constexpr int kSizingZone = 3;
constexpr int kMinColumnWidth = 8;

// `text` with every digit the font's widest, the widest that text can be for any value.
QString widestDigits(QString text, const QFontMetrics& fm) {
    // The comparison is strict, so on a tie the lower digit stays; a font whose digits all have
    // one advance keeps '0'.
    QChar widest = QLatin1Char('0');
    for (char d = '1'; d <= '9'; ++d) {
        if (fm.horizontalAdvance(QLatin1Char(d)) > fm.horizontalAdvance(widest)) {
            widest = QLatin1Char(d);
        }
    }
    // Only digits are replaced, so a text such as "28.12.2000" keeps its separators and gets eight
    // copies of the widest digit.
    for (QChar& c : text) {
        if (c.isDigit()) {
            c = widest;
        }
    }
    return text;
}

// The keys that change the editor's text without typing a character; the editor asks for an edit
// request before it lets them through.
bool isChangeKey(const QKeyEvent& e) {
    return e.matches(QKeySequence::Paste) || e.matches(QKeySequence::Cut) ||
           e.key() == Qt::Key_Backspace || e.key() == Qt::Key_Delete;
}

// Window activation and pop-ups count as staying. A focus that moves to no widget at all counts as
// leaving, as does a move to any widget that is neither `widget` nor inside it.
bool leavesWidget(const QWidget& widget, const QFocusEvent& event) {
    if (event.reason() == Qt::ActiveWindowFocusReason || event.reason() == Qt::PopupFocusReason) {
        return false;
    }
    const QWidget* focus = QApplication::focusWidget();
    return focus == nullptr || (focus != &widget && !widget.isAncestorOf(focus));
}

// The indicator pictures: an arrow for browsing, an I-beam for an edited row, a star for a new
// row.
void drawIndicator(QPainter& p, const QRect& r, TDataSetState state, const QColor& color) {
    // Pen, brush and antialiasing change below; the save and restore hand the painter back as it
    // came.
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    const QPointF c = QRectF(r).center();
    p.setPen(QPen(color, 1.5));
    p.setBrush(color);
    switch (state) {
    // I-beam: a vertical stroke 10 pixels tall with a 5-pixel serif at each end.
    case TDataSetState::dsEdit:
        p.drawLine(QPointF(c.x(), c.y() - 5), QPointF(c.x(), c.y() + 5));
        p.drawLine(QPointF(c.x() - 2.5, c.y() - 5), QPointF(c.x() + 2.5, c.y() - 5));
        p.drawLine(QPointF(c.x() - 2.5, c.y() + 5), QPointF(c.x() + 2.5, c.y() + 5));
        break;
    case TDataSetState::dsInsert:
        // Three strokes 60 degrees apart through the centre, each running 4.5 pixels to both
        // sides: i = 0 is vertical (90/270), then 150/330 and 210/30, which makes a six-pointed
        // star.
        for (int i = 0; i < 3; ++i) {
            QLineF line(c, QPointF(c.x(), c.y() - 4.5));
            line.setAngle(90 + i * 60);
            QLineF back(c, QPointF(c.x(), c.y() - 4.5));
            back.setAngle(270 + i * 60);
            p.drawLine(QLineF(back.p2(), line.p2()));
        }
        break;
    // Browse and every other state: a filled triangle pointing right, 5 pixels wide and 9 tall,
    // drawn without a pen so that only the fill shows.
    default: {
        QPainterPath path;
        path.moveTo(c.x() - 2.5, c.y() - 4.5);
        path.lineTo(c.x() + 2.5, c.y());
        path.lineTo(c.x() - 2.5, c.y() + 4.5);
        path.closeSubpath();
        p.setPen(Qt::NoPen);
        p.drawPath(path);
        break;
    }
    }
    p.restore();
}

} // namespace

// ---- TDBGridInplaceEdit -----------------------------------------------------------------------

TDBGridInplaceEdit::TDBGridInplaceEdit(TDBGrid& grid) : QLineEdit(grid.viewport()), grid_(grid) {
    setObjectName(QStringLiteral("InplaceEdit"));
    setFrame(false);
    // The editor is a part of the grid, not a stop of its own in the window's Tab order: the
    // grid hands it the focus when it is shown.
    setFocusPolicy(Qt::ClickFocus);
    // The editor is the button's parent, so Qt deletes the button with the editor.
    button_ = new QToolButton(this); // owned by the editor
    button_->setObjectName(QStringLiteral("EditButton"));
    button_->setText(QStringLiteral("..."));
    button_->setAccessibleName(QStringLiteral("..."));
    // The button never takes the focus, so a click on it leaves the keyboard focus in the editor.
    button_->setFocusPolicy(Qt::NoFocus);
    // Over the button the pointer is an arrow rather than the editor's I-beam.
    button_->setCursor(Qt::ArrowCursor);
    button_->hide();
    // clicked() comes only for a press and a release both over the button.
    connect(button_, &QToolButton::clicked, this,
            [this] { platform::guarded([this] { grid_.EditButtonClick(); }); });
    // `typed_` marks text that WriteCell has to store. LoadEditor sets `loading_` while it
    // replaces the text, so a load never counts as typing.
    connect(this, &QLineEdit::textEdited, this, [this] {
        if (!grid_.loading_) {
            grid_.typed_ = true;
        }
    });
    // The editor starts hidden; ShowEditor shows it and places it.
    hide();
}

void TDBGridInplaceEdit::SetButtonVisible(bool on) {
    button_->setVisible(on);
    // The right text margin matches the button's width, so the text never runs under the button.
    setTextMargins(0, 0, on ? button_->width() : 0, 0);
}

bool TDBGridInplaceEdit::ButtonVisible() const {
    // isHidden rather than isVisible: isVisible is false whenever the editor itself is hidden,
    // which would lose the button's setting while the editor is down.
    return !button_->isHidden();
}

void TDBGridInplaceEdit::resizeEvent(QResizeEvent* event) {
    platform::guarded([&] {
        QLineEdit::resizeEvent(event);
        // Button width is the editor's height plus 2, capped at 18: a height of 12 gives 14, a
        // height of 20 gives 18. The button sits at the right edge and takes the full height; the
        // margin follows only while the button is shown.
        const int w = std::min(height() + 2, 18);
        button_->setGeometry(width() - w, 0, w, height());
        if (ButtonVisible()) {
            setTextMargins(0, 0, w, 0);
        }
    });
}

// QWidget::event would turn Tab into a focus move before keyPressEvent ever saw it, so the key is
// sent to keyPressEvent directly and from there to GridKey.
bool TDBGridInplaceEdit::event(QEvent* event) {
    // Tab and Shift+Tab move between the grid's columns rather than to the next control.
    if (event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        if ((key->key() == Qt::Key_Tab || key->key() == Qt::Key_Backtab) &&
            grid_.Options().testFlag(dgTabs)) {
            keyPressEvent(key);
            return true;
        }
    }
    return QLineEdit::event(event);
}

// Grid keys come first (with fromEditor true, so Left, Right, Home and End can stay in the text).
// A typed character must then pass the selected field's character check and an edit request; a
// refused key is accepted and dropped, and the text stays unchanged.
void TDBGridInplaceEdit::keyPressEvent(QKeyEvent* event) {
    platform::guarded([&] {
        if (grid_.GridKey(*event, true)) {
            event->accept();
            return;
        }
        const QChar c = widgets::typedChar(*event);
        if (!c.isNull()) {
            if (!widgets::acceptTypedChar(grid_.SelectedField(), c) || !grid_.EditRequest()) {
                event->accept();
                return;
            }
        } else if (isChangeKey(*event) && !grid_.EditRequest()) {
            event->accept();
            return;
        }
        QLineEdit::keyPressEvent(event);
    });
}

// The base handler runs first. Only a move of the focus out of the grid writes the cell; a move
// within it, such as HideEditor handing the focus back to the grid, writes nothing.
void TDBGridInplaceEdit::focusOutEvent(QFocusEvent* event) {
    platform::guarded([&] {
        QLineEdit::focusOutEvent(event);
        if (leavesWidget(grid_, *event)) {
            grid_.LeaveGrid();
        }
    });
}

// ---- TDBGrid: set-up --------------------------------------------------------------------------

TDBGrid::TDBGrid(QWidget* parent) : QAbstractScrollArea(parent) {
    // Every grid's constructor calls this; the registration itself happens once per process.
    installGridAccessibility();
    setFocusPolicy(Qt::StrongFocus);
    // Columns scroll through `leftCol_` (EnsureColumnVisible), not through a horizontal bar.
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    QScrollBar* bar = verticalScrollBar();
    // The range stands for the record's place in the dataset, not pixels. The page step sets the
    // thumb to (R/20)/(R + R/20), about 1/21 of the trough; the page areas themselves move by a
    // screen of rows in ScrollAction.
    bar->setRange(0, kScrollRange);
    bar->setSingleStep(1);
    bar->setPageStep(kScrollRange / 20);
    // actionTriggered comes before the slider applies the action, which lets ScrollAction replace
    // the bar's own new position.
    connect(bar, &QScrollBar::actionTriggered, this,
            [this](int action) { platform::guarded([&] { ScrollAction(action); }); });
    // UpdateScrollBar leaves the thumb alone while it is dragged, so on release the thumb snaps to
    // the place of the record the drag reached.
    connect(bar, &QScrollBar::sliderReleased, this,
            [this] { platform::guarded([this] { UpdateScrollBar(); }); });
    // The wheel over the scroll bar moves rows as over the cells, not the thumb.
    bar->installEventFilter(this);
    // The pointer shows where a title border can be dragged.
    viewport()->setMouseTracking(true);

    // The editor is a child of the viewport, so its geometry uses the same coordinates as
    // CellRect.
    editor_ = new TDBGridInplaceEdit(*this); // owned by the viewport

    link_.OnActiveChange = [this] { LinkActive(); };
    // A layout change can add or drop fields: default columns are rebuilt and date widths refit
    // before the repaint.
    link_.OnLayoutChange = [this] {
        BuildDefaultColumns();
        FitColumns();
        DataSetChanged();
    };
    link_.OnDataSetChange = [this] { DataSetChanged(); };
    // The scroll distance is ignored; the whole view is refreshed from the buffer.
    link_.OnDataSetScroll = [this](int) { DataSetChanged(); };
    link_.OnRecordChange = [this](TField* field) { RecordChanged(field); };
    // The editor accepts typing only while the link is editing.
    link_.OnEditingChange = [this] {
        editor_->setReadOnly(!link_.Editing());
        viewport()->update();
    };
    link_.OnUpdateData = [this] { UpdateData(); };
    link_.OnFocusControl = [this](TField* field) { FocusField(field); };
    editor_->setReadOnly(true);
}

TDBGrid::~TDBGrid() {
    // Detaches in the destructor body, while every member and the editor still exist.
    link_.SetDataSource(nullptr);
}

void TDBGrid::SetDataSource(TDataSource* source) {
    link_.SetDataSource(source);
    // LinkActive rebuilds columns, widths and the row count for the new source, or clears the
    // editor for none.
    LinkActive();
}

void TDBGrid::SetOptions(TDBGridOptions options) {
    options_ = options;
    // dgTitles changes the space left for rows, so the row count and the link's buffer are
    // recomputed.
    UpdateRowCount();
    viewport()->update();
}

void TDBGrid::SetColumns(std::vector<TColumn> columns) {
    columns_ = std::move(columns);
    // An empty list means default columns: one per dataset field, rebuilt at each layout change. A
    // given list is kept as it is.
    defaultColumns_ = columns_.empty();
    if (defaultColumns_) {
        BuildDefaultColumns();
    }
    FitColumns();
    // Keeps the selected column inside the list: 5 columns with `col_` at 7 gives 4; no columns
    // gives 0.
    col_ = std::clamp(col_, 0, std::max(0, ColumnCount() - 1));
    viewport()->update();
}

void TDBGrid::BuildDefaultColumns() {
    // A column list the caller set is never replaced.
    if (!defaultColumns_) {
        return;
    }
    columns_.clear();
    if (const TDataSet* ds = DataSet()) {
        for (const auto& f : ds->Fields()) {
            TColumn c;
            c.FieldName = f->FieldName();
            columns_.push_back(c);
        }
    }
    // Fewer fields than before can leave `col_` past the end; the clamp brings it back.
    col_ = std::clamp(col_, 0, std::max(0, ColumnCount() - 1));
}

// A date's texts are at most as long as those of a day and month of two digits: the edit text
// with its full year and the display text in the dataset's pattern.
void TDBGrid::FitColumns() {
    // Only date columns are touched, and they only grow: a column is widened to the measured text
    // plus kCellTextMargins and never narrowed, so a measured 70 makes a 60-pixel column 80 wide.
    for (int c = 0; c < ColumnCount(); ++c) {
        const TField* f = ColumnField(c);
        if (f == nullptr || f->DataType() != TFieldType::ftDate) {
            continue;
        }
        const FormatSettings& settings = f->Settings();
        // The measurement is cached and redone only when the format settings or the font differ
        // from the cached ones; date columns that share settings reuse one measurement.
        if (!dateTextWidth_ || dateTextWidth_->settings != settings ||
            dateTextWidth_->font != font()) {
            const QFontMetrics fm = fontMetrics();
            const Date sample = dateFromYmd(2000, 12, 28);
            int width = 0;
            for (const QString& s : {dateEditText(sample, settings), dateText(sample, settings)}) {
                width = std::max(width, fm.horizontalAdvance(widestDigits(s, fm)));
            }
            dateTextWidth_ = DateTextWidth{font(), settings, width};
        }
        const int text = dateTextWidth_->width;
        TColumn& column = columns_[static_cast<std::size_t>(c)];
        column.Width = std::max(column.Width, text + kCellTextMargins);
    }
    // Widths may have moved the current cell, so the editor is placed again.
    PlaceEditor();
    viewport()->update();
}

// Null with no dataset, with a column out of range, or when the dataset has no field of that name.
TField* TDBGrid::ColumnField(int column) const {
    const TDataSet* ds = DataSet();
    if (ds == nullptr || column < 0 || column >= ColumnCount()) {
        return nullptr;
    }
    return ds->FindField(columns_[static_cast<std::size_t>(column)].FieldName);
}

// Title precedence: the column's own title, then the field's display name, then the column's field
// name when no field is found.
QString TDBGrid::ColumnTitle(int column) const {
    if (column < 0 || column >= ColumnCount()) {
        return {};
    }
    const TColumn& c = columns_[static_cast<std::size_t>(column)];
    if (!c.Title.isEmpty()) {
        return c.Title;
    }
    const TField* f = ColumnField(column);
    return f != nullptr ? f->DisplayName() : c.FieldName;
}

int TDBGrid::Row() const {
    const TDataSet* ds = DataSet();
    // The dataset's active record is the index into the displayed buffer, the same index that
    // CellRect and the paint loop use for rows.
    return ds != nullptr ? ds->ActiveRecord() : 0;
}

int TDBGrid::ShownRowCount() const {
    return link_.RecordCount();
}

QString TDBGrid::CellText(int row, int column) const {
    TDataSet* ds = DataSet();
    const TField* f = ColumnField(column);
    if (ds == nullptr || f == nullptr || row < 0 || row >= ShownRowCount()) {
        return {};
    }
    // The DisplayRow object stays alive over the read, so the field's text is read while it exists
    // for buffer row `row`.
    TDataSet::DisplayRow shown(*ds, row);
    return f->DisplayText();
}

// ---- geometry ---------------------------------------------------------------------------------

int TDBGrid::RowHeight() const {
    // Asked for by every cell of a paint: measured once for each font.
    if (rowHeight_ == 0) {
        // The cache is cleared on a font change (changeEvent). A font height of 16 gives rows 20
        // pixels tall.
        rowHeight_ = fontMetrics().height() + 4;
    }
    return rowHeight_;
}

// The indicator width plus the widths from `leftCol_` up to the column: with `leftCol_` at 1 and
// widths 50, 60 and 70, column 3 starts at 12 + 60 + 70 = 142.
int TDBGrid::ColumnX(int column) const {
    int x = options_.testFlag(dgIndicator) ? kIndicatorWidth : 0;
    if (column < leftCol_) {
        // A column scrolled off to the left gets a position far outside any viewport, so its
        // rectangle never shows.
        return -100000;
    }
    for (int c = leftCol_; c < column; ++c) {
        x += columns_[static_cast<std::size_t>(c)].Width;
    }
    return x;
}

QRect TDBGrid::CellRect(int row, int column) const {
    const int title = options_.testFlag(dgTitles) ? RowHeight() : 0;
    // Any negative row is the title row at y 0. With titles on and rows 20 pixels tall, row 2
    // starts at 20 + 2 * 20 = 60.
    const int y = row < 0 ? 0 : title + row * RowHeight();
    if (column < 0) {
        // Column -1 is the indicator cell, 0 pixels wide without dgIndicator.
        return {0, y, options_.testFlag(dgIndicator) ? kIndicatorWidth : 0, RowHeight()};
    }
    if (column >= ColumnCount()) {
        return {};
    }
    return {ColumnX(column), y, columns_[static_cast<std::size_t>(column)].Width, RowHeight()};
}

// -1 for the title area and -2 below the last visible row; other values are not checked against
// the shown records, so callers do that. With titles on and rows 20 tall, y 65 gives (65 - 20) /
// 20 = 2.
int TDBGrid::RowAt(int y) const {
    const int title = options_.testFlag(dgTitles) ? RowHeight() : 0;
    if (y < title) {
        return -1;
    }
    const int row = (y - title) / RowHeight();
    return row < visibleRows_ ? row : -2;
}

// -1 over the indicator and -2 right of the last column.
int TDBGrid::ColumnAt(int x) const {
    if (options_.testFlag(dgIndicator) && x < kIndicatorWidth) {
        return -1;
    }
    for (int c = leftCol_; c < ColumnCount(); ++c) {
        const int left = ColumnX(c);
        if (x >= left && x < left + columns_[static_cast<std::size_t>(c)].Width) {
            return c;
        }
    }
    return -2;
}

void TDBGrid::UpdateRowCount() {
    const int title = options_.testFlag(dgTitles) ? RowHeight() : 0;
    // Whole rows only, at least 1: a 205-pixel viewport with 20-pixel rows and titles gives (205 -
    // 20) / 20 = 9. The link's buffer is sized to match.
    visibleRows_ = std::max(1, (viewport()->height() - title) / RowHeight());
    link_.SetBufferCount(visibleRows_);
    PlaceEditor();
    viewport()->update();
}

void TDBGrid::EnsureColumnVisible() {
    // Scrolling left jumps straight to the column. Scrolling right moves one column at a time
    // until the selected column's right edge fits; a column wider than the viewport ends up
    // leftmost.
    if (col_ < leftCol_) {
        leftCol_ = col_;
    }
    while (leftCol_ < col_ &&
           ColumnX(col_) + columns_[static_cast<std::size_t>(col_)].Width > viewport()->width()) {
        ++leftCol_;
    }
}

void TDBGrid::resizeEvent(QResizeEvent* event) {
    platform::guarded([&] {
        QAbstractScrollArea::resizeEvent(event);
        // A new height can change how many rows fit.
        UpdateRowCount();
    });
}

void TDBGrid::changeEvent(QEvent* event) {
    platform::guarded([&] {
        QAbstractScrollArea::changeEvent(event);
        if (event->type() == QEvent::FontChange) {
            // The cached row height and the date widths both depend on the font, so both are
            // measured again before rows are counted.
            rowHeight_ = 0;
            FitColumns();
            UpdateRowCount();
        }
    });
}

void TDBGrid::scrollContentsBy(int /*dx*/, int /*dy*/) {
    // The scroll bar moves the dataset (ScrollAction); there is no content to shift.
}

// ---- drawing ----------------------------------------------------------------------------------

void TDBGrid::paintEvent(QPaintEvent* /*event*/) {
    platform::guarded([this] {
        QPainter p(viewport());
        const QPalette& pal = palette();
        p.fillRect(viewport()->rect(), pal.color(QPalette::Base));
        const int rh = RowHeight();
        const bool titles = options_.testFlag(dgTitles);
        const bool indicator = options_.testFlag(dgIndicator);
        const int top = titles ? rh : 0;
        const QColor lines = pal.color(QPalette::Mid);
        // The right edge of the last column, or of the indicator with no columns; the title band
        // and the row lines stop there.
        const int right = ColumnCount() > 0 ? ColumnX(ColumnCount() - 1) + columns_.back().Width
                                            : (indicator ? kIndicatorWidth : 0);

        // Fixed parts: the title row and the indicator column.
        if (titles) {
            p.fillRect(QRect(0, 0, right, rh), pal.color(QPalette::Button));
            for (int c = leftCol_; c < ColumnCount(); ++c) {
                const QRect r = CellRect(-1, c);
                p.setPen(pal.color(QPalette::ButtonText));
                p.drawText(r.adjusted(3, 0, -3, 0),
                           static_cast<int>(columns_[static_cast<std::size_t>(c)].TitleAlignment |
                                            Qt::AlignVCenter),
                           ColumnTitle(c));
            }
        }
        if (indicator) {
            // The indicator band covers every visible row, even past the last record, so it stays
            // one strip.
            p.fillRect(QRect(0, top, kIndicatorWidth, visibleRows_ * rh),
                       pal.color(QPalette::Button));
        }

        TDataSet* ds = DataSet();
        const int shown = ShownRowCount();
        // The current cell is highlighted only while the grid or its editor has the focus.
        const bool focused = hasFocus() || editor_->hasFocus();
        for (int r = 0; ds != nullptr && r < shown; ++r) {
            // For each buffered row a DisplayRow is made, so the fields give that row's values
            // while its cells are drawn.
            TDataSet::DisplayRow row(*ds, r);
            const bool current = r == ds->ActiveRecord();
            for (int c = leftCol_; c < ColumnCount(); ++c) {
                const QRect cell = CellRect(r, c);
                const TField* f = ColumnField(c);
                const bool selected = current && c == col_ && focused;
                if (selected) {
                    p.fillRect(cell, pal.color(QPalette::Highlight));
                }
                p.setPen(pal.color(selected ? QPalette::HighlightedText : QPalette::Text));
                if (f != nullptr) {
                    p.drawText(cell.adjusted(3, 0, -3, 0),
                               static_cast<int>(widgets::fieldAlignment(f)), f->DisplayText());
                }
            }
            // Only the current row gets an indicator, and its picture follows the dataset's state.
            if (indicator && current) {
                drawIndicator(p, CellRect(r, -1), ds->State(), pal.color(QPalette::ButtonText));
            }
        }

        // Lines between the rows and the columns, and round the fixed parts: each line the
        // one-pixel fill from its first point to its last, the pixels a one-pixel pen draws, at a
        // small part of a pen's cost.
        const auto line = [&p, &lines](int x1, int y1, int x2, int y2) {
            // A rectangle built from two points includes both, so (x, 0) to (x, 100) fills 1 by
            // 101 pixels.
            p.fillRect(QRect(QPoint(x1, y1), QPoint(x2, y2)), lines);
        };
        const int bottom = top + visibleRows_ * rh;
        // With dgColLines the lines run down all visible rows; with titles only, they end at the
        // bottom of the title row.
        if (options_.testFlag(dgColLines) || titles) {
            for (int c = leftCol_; c < ColumnCount(); ++c) {
                const QRect r = CellRect(-1, c);
                // right() is left + width - 1, so each line covers the column's last pixel column.
                const int x = r.right();
                line(x, 0, x, options_.testFlag(dgColLines) ? bottom : top);
            }
            if (indicator) {
                // The indicator's border falls on its last pixel column, x 11.
                line(kIndicatorWidth - 1, 0, kIndicatorWidth - 1, bottom);
            }
        }
        if (options_.testFlag(dgRowLines)) {
            // There are visibleRows_ + 1 lines, each on the last pixel row above a row's top; with
            // titles, r = 0 is the title's lower border.
            for (int r = 0; r <= visibleRows_; ++r) {
                const int y = top + r * rh - 1;
                line(0, y, right, y);
            }
        } else if (titles) {
            // Without row lines, only the title row's lower edge is drawn.
            line(0, top - 1, right, top - 1);
        }
    });
}

// ---- link events ------------------------------------------------------------------------------

void TDBGrid::LinkActive() {
    // Columns, then widths, then the row count, which sets the link's buffer size, all come before
    // the refresh.
    BuildDefaultColumns();
    FitColumns();
    UpdateRowCount();
    if (!link_.Active()) {
        // Without an active link, typed text is dropped and the editor is hidden.
        typed_ = false;
        HideEditor();
    }
    DataSetChanged();
}

void TDBGrid::DataSetChanged() {
    // Any change to the dataset drops unstored typing; a shown editor is reloaded from the field.
    typed_ = false;
    if (editorShown_) {
        LoadEditor();
        PlaceEditor();
    }
    UpdateScrollBar();
    viewport()->update();
    notifyGridFocus(*this);
}

void TDBGrid::RecordChanged(TField* field) {
    // A null field means the whole record changed. Otherwise the editor is reloaded only for its
    // own field, so typing in the current cell survives changes to other fields.
    if (field == nullptr || field == SelectedField()) {
        typed_ = false;
        if (editorShown_) {
            LoadEditor();
        }
    }
    viewport()->update();
}

void TDBGrid::UpdateData() {
    // The link asks for pending text before a post or a move; the typed text goes into the field
    // here.
    WriteCell();
}

void TDBGrid::FocusField(TField* field) {
    // The first column showing the field becomes current. When no column shows it, the column
    // stays; the grid takes the focus either way. Unlike SelectColumn, nothing typed is written
    // first.
    for (int c = 0; c < ColumnCount(); ++c) {
        if (ColumnField(c) == field) {
            col_ = c;
            EnsureColumnVisible();
            break;
        }
    }
    setFocus(Qt::OtherFocusReason);
    if (editorShown_) {
        LoadEditor();
        PlaceEditor();
    }
    viewport()->update();
}

// The thumb stands at the current record's place in the range as the dataset estimates it from
// its keys (for the results over all golfers: the golfer number's place between the first and
// the last); a dataset that cannot estimate shows the ends and the middle.
void TDBGrid::UpdateScrollBar() {
    QScrollBar* bar = verticalScrollBar();
    // While the thumb is being dragged it stays under the pointer.
    if (bar->isSliderDown()) {
        return;
    }
    int value = 0;
    if (TDataSet* ds = DataSet(); ds != nullptr && !ds->IsEmpty()) {
        // The fraction is asked for only in browse state; in any other state the thumb falls back
        // to the start, the end or the middle. A fraction of 0.25 gives 0.25 * R, rounded by the
        // added 0.5.
        const double f = ds->State() == TDataSetState::dsBrowse ? ds->RecordFraction() : -1.0;
        if (f >= 0) {
            value = static_cast<int>(f * kScrollRange + 0.5);
        } else if (ds->Bof()) {
            value = 0;
        } else if (ds->Eof()) {
            value = kScrollRange;
        } else {
            value = kScrollRange / 2;
        }
    }
    // Blocks valueChanged, so the scroll area's own scrolling does not react to a value set from
    // the record.
    const QSignalBlocker block(bar);
    bar->setValue(value);
}

// The arrows step a record, the page areas a screen, and dragging the thumb seeks: the dataset
// goes to the record at the thumb's fraction of the range with one seek on the key.
void TDBGrid::ScrollAction(int action) {
    TDataSet* ds = DataSet();
    if (ds == nullptr) {
        return;
    }
    QScrollBar* bar = verticalScrollBar();
    switch (action) {
    case QAbstractSlider::SliderSingleStepAdd:
        MoveBy(1);
        break;
    case QAbstractSlider::SliderSingleStepSub:
        MoveBy(-1);
        break;
    case QAbstractSlider::SliderPageStepAdd:
        MoveBy(visibleRows_);
        break;
    case QAbstractSlider::SliderPageStepSub:
        MoveBy(-visibleRows_);
        break;
    case QAbstractSlider::SliderToMinimum:
        ds->First();
        break;
    case QAbstractSlider::SliderToMaximum:
        ds->Last();
        break;
    case QAbstractSlider::SliderMove: {
        // Thumb position over the range: position R/2 gives 0.5. When the dataset cannot seek,
        // only the two ends move it; a middle position leaves the record where it is.
        const double f = static_cast<double>(bar->sliderPosition()) / kScrollRange;
        if (!ds->MoveToFraction(f)) {
            if (f <= 0) {
                ds->First();
            } else if (f >= 1) {
                ds->Last();
            }
        }
        return; // the thumb stays under the pointer
    }
    default:
        return;
    }
    // The action's own idea of the new position gives way to the record's.
    UpdateScrollBar();
    // Setting the slider position inside actionTriggered replaces the position the action would
    // apply once this handler returns.
    bar->setSliderPosition(bar->value());
}

// ---- editing ----------------------------------------------------------------------------------

bool TDBGrid::CanEditCell() const {
    const TDataSet* ds = DataSet();
    const TField* f = SelectedField();
    // Every condition must hold: a dataset, a selected field, dgEditing, a grid not read-only,
    // neither the field nor the column read-only, and a dataset that can be changed.
    return ds != nullptr && f != nullptr && options_.testFlag(dgEditing) && !readOnly_ &&
           !f->ReadOnly() && !columns_[static_cast<std::size_t>(col_)].ReadOnly && ds->CanModify();
}

bool TDBGrid::EditRequest() {
    // The link is asked to edit only when the cell may change; false makes the key handlers drop
    // the key.
    return CanEditCell() && link_.Edit();
}

void TDBGrid::LoadEditor() {
    const TField* f = SelectedField();
    const QString text = f != nullptr ? f->Text() : QString();
    loading_ = true;
    // Equal text is left alone, so the caret and the selection survive; only new text is set and
    // selected whole.
    if (editor_->text() != text) {
        editor_->setText(text);
        editor_->selectAll();
    }
    loading_ = false;
    typed_ = false;
    editor_->setAlignment(widgets::fieldAlignment(f));
    // The ellipsis button follows the current column's button style.
    editor_->SetButtonVisible(col_ < ColumnCount() &&
                              columns_[static_cast<std::size_t>(col_)].ButtonStyle ==
                                  TColumnButtonStyle::cbsEllipsis);
    editor_->setReadOnly(!link_.Editing());
}

void TDBGrid::PlaceEditor() {
    if (!editorShown_) {
        return;
    }
    // The current record's cell, inset 1 pixel on each side so that the grid lines stay visible.
    const QRect r = CellRect(Row(), col_);
    editor_->setGeometry(r.adjusted(1, 1, -1, -1));
}

void TDBGrid::ShowEditor() {
    if (DataSet() == nullptr || SelectedField() == nullptr || !options_.testFlag(dgEditing) ||
        readOnly_) {
        return;
    }
    if (!editorShown_) {
        editorShown_ = true;
        // Text is loaded only when the editor first shows and nothing was typed, so a reshow after
        // a refused text keeps the user's text.
        if (!typed_) {
            LoadEditor();
        }
    }
    PlaceEditor();
    editor_->show();
    // The editor takes the focus only if the grid or the editor already had it, or no widget has
    // it.
    if (hasFocus() || editor_->hasFocus() || QApplication::focusWidget() == nullptr) {
        editor_->setFocus(Qt::OtherFocusReason);
    }
}

void TDBGrid::HideEditor() {
    if (!editorShown_) {
        return;
    }
    editorShown_ = false;
    const bool hadFocus = editor_->hasFocus();
    // The focus goes back to the grid before the editor hides, so it stays in the grid instead of
    // passing to another widget.
    if (hadFocus) {
        setFocus(Qt::OtherFocusReason);
    }
    editor_->hide();
    viewport()->update();
}

void TDBGrid::WriteCell() {
    TField* f = SelectedField();
    // Nothing typed, nothing written. An exception from SetText leaves `typed_` set for the caller
    // to handle.
    if (!typed_ || f == nullptr) {
        return;
    }
    // The field change that follows reloads the editor with the stored text and clears the
    // typed flag; a refused text throws and leaves both as they are.
    f->SetText(editor_->text());
    typed_ = false;
}

void TDBGrid::TypeChar(QKeyEvent& event) {
    const QChar c = widgets::typedChar(event);
    if (!widgets::acceptTypedChar(SelectedField(), c) || !EditRequest()) {
        return;
    }
    // The editor's whole text is selected, then replaced by the character: a cell showing "12"
    // becomes "5" when 5 is typed. `typed_` is set here explicitly.
    ShowEditor();
    editor_->selectAll();
    editor_->insert(QString(c));
    typed_ = true;
}

void TDBGrid::EditButtonClick() {
    // Without a handler the click does nothing.
    if (OnEditButtonClick) {
        OnEditButtonClick(*this);
    }
}

// Leaving the grid: an untouched new row is dropped; otherwise the typed text goes into its
// field. A refused text brings the focus back to the cell editor on the same cell.
void TDBGrid::LeaveGrid() {
    TDataSet* ds = DataSet();
    if (ds == nullptr) {
        return;
    }
    try {
        if (options_.testFlag(dgCancelOnExit) && ds->State() == TDataSetState::dsInsert &&
            !ds->Modified() && !typed_) {
            ds->Cancel();
        } else {
            WriteCell();
        }
    } catch (...) {
        ShowEditor();
        editor_->setFocus(Qt::OtherFocusReason);
        throw;
    }
    viewport()->update();
}

// ---- moves ------------------------------------------------------------------------------------

void TDBGrid::MoveBy(int distance) {
    // A distance of 0 makes no call.
    if (TDataSet* ds = DataSet(); ds != nullptr && distance != 0) {
        ds->MoveBy(distance);
    }
}

// Down: an untouched new row is dropped (at the end, nothing happens); otherwise one record on.
// Past the last record a new row is appended, when the grid may edit.
void TDBGrid::RowDown() {
    // Only GridKey calls this, after its dataset check. On the last record, Next sets Eof, and
    // Append adds a new row when the grid may edit.
    TDataSet* ds = DataSet();
    if (ds->State() == TDataSetState::dsInsert && !ds->Modified() && !typed_) {
        if (ds->Eof()) {
            return;
        }
        ds->Cancel();
    } else {
        ds->Next();
    }
    if (ds->Eof() && ds->CanModify() && !readOnly_ && options_.testFlag(dgEditing)) {
        ds->Append();
    }
}

// Up: an untouched new row at the end is dropped; otherwise one record back (which drops an
// untouched new row elsewhere through the browse check).
void TDBGrid::RowUp() {
    TDataSet* ds = DataSet();
    // An untouched new row is dropped only at Eof; anywhere else, Prior moves back.
    if (ds->State() == TDataSetState::dsInsert && !ds->Modified() && !typed_ && ds->Eof()) {
        ds->Cancel();
    } else {
        ds->Prior();
    }
}

void TDBGrid::SetSelectedIndex(int column) {
    SelectColumn(column);
}

void TDBGrid::SelectColumn(int column) {
    // A request past either end is clamped: Left at column 0 asks for -1, gets 0, and nothing
    // happens.
    column = std::clamp(column, 0, std::max(0, ColumnCount() - 1));
    if (column == col_) {
        return;
    }
    // The old column's typing is written before the switch; if it throws, `col_` stays.
    WriteCell();
    col_ = column;
    EnsureColumnVisible();
    if (editorShown_) {
        LoadEditor();
        PlaceEditor();
    }
    viewport()->update();
    notifyGridFocus(*this);
}

bool TDBGrid::GridKey(QKeyEvent& event, bool fromEditor) {
    if (OnKeyDown) {
        OnKeyDown(*this, event);
        // A handler that leaves the event's key at 0 ends the handling, as if the grid had used
        // the key.
        if (event.key() == 0) {
            return true;
        }
    }
    TDataSet* ds = DataSet();
    if (ds == nullptr) {
        return false;
    }
    // The keypad modifier is dropped so keypad arrows act as the main ones; Insert and Ctrl+Enter
    // compare the rest exactly.
    const Qt::KeyboardModifiers mods = event.modifiers() & ~Qt::KeypadModifier;
    const bool ctrl = mods.testFlag(Qt::ControlModifier);
    const bool shift = mods.testFlag(Qt::ShiftModifier);
    const int last = ColumnCount() - 1;
    // In the editor, Left and Right move the caret until it stands at the text's edge.
    const bool caretAtStart = !fromEditor || editor_->selectedText() == editor_->text() ||
                              (editor_->cursorPosition() == 0 && !editor_->hasSelectedText());
    const bool caretAtEnd =
        !fromEditor || editor_->selectedText() == editor_->text() ||
        (editor_->cursorPosition() == editor_->text().size() && !editor_->hasSelectedText());
    switch (event.key()) {
    case Qt::Key_Up:
        // Ctrl+Up goes to the top shown row, not the first record: from row 3, MoveBy(-3).
        ctrl ? MoveBy(-Row()) : RowUp();
        return true;
    case Qt::Key_Down:
        // Ctrl+Down goes to the last shown row: with 10 shown and row 3, MoveBy(6).
        ctrl ? MoveBy(ShownRowCount() - 1 - Row()) : RowDown();
        return true;
    case Qt::Key_PageUp:
        MoveBy(ctrl ? -Row() : -visibleRows_);
        return true;
    case Qt::Key_PageDown:
        MoveBy(ctrl ? ShownRowCount() - 1 - Row() : visibleRows_);
        return true;
    case Qt::Key_Tab:
    case Qt::Key_Backtab:
        // The grid takes Tab for its own cell moves, with Ctrl too, so that Ctrl+Tab does not
        // leave it for the next page.
        if (!options_.testFlag(dgTabs)) {
            return false;
        }
        if (shift || event.key() == Qt::Key_Backtab) {
            if (col_ > 0) {
                SelectColumn(col_ - 1);
            } else {
                RowUp();
                SelectColumn(last);
            }
        } else if (col_ < last) {
            SelectColumn(col_ + 1);
        } else {
            // At the last column Tab goes down a row, which may append one, and on to column 0.
            RowDown();
            SelectColumn(0);
        }
        return true;
    case Qt::Key_Left:
        if (ctrl) {
            SelectColumn(0);
        } else if (caretAtStart) {
            SelectColumn(col_ - 1);
        } else {
            return false;
        }
        return true;
    case Qt::Key_Right:
        if (ctrl) {
            SelectColumn(last);
        } else if (caretAtEnd) {
            SelectColumn(col_ + 1);
        } else {
            return false;
        }
        return true;
    case Qt::Key_Home:
    case Qt::Key_End: {
        const bool home = event.key() == Qt::Key_Home;
        // With Ctrl, or with a single column, Home and End go to the first or last record; in the
        // editor they otherwise move the caret; from the grid they go to the first or last column.
        if (ctrl || ColumnCount() == 1) {
            home ? ds->First() : ds->Last();
        } else if (fromEditor) {
            return false;
        } else {
            SelectColumn(home ? 0 : last);
        }
        return true;
    }
    case Qt::Key_Insert:
        if (mods != Qt::NoModifier) {
            return false;
        }
        // Only plain Insert is used; the key is consumed even when no record may be added.
        if (ds->CanModify() && !readOnly_ && options_.testFlag(dgEditing)) {
            ds->Insert();
        }
        return true;
    case Qt::Key_Delete:
        // Plain Delete goes to the editor's text; Ctrl+Delete deletes the record, after a
        // confirmation when dgConfirmDelete is set.
        if (!ctrl) {
            return false;
        }
        if (!readOnly_ && ds->CanModify() &&
            (!options_.testFlag(dgConfirmDelete) || widgets::confirmDelete())) {
            ds->Delete();
        }
        return true;
    case Qt::Key_Escape:
        // The first Esc drops the typing and reloads the field's text; with nothing typed, the
        // dataset's edit is cancelled. Both hide the editor.
        if (typed_) {
            typed_ = false;
            LoadEditor();
        } else {
            ds->Cancel();
        }
        HideEditor();
        return true;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        // `last >= 0` keeps an empty column list from being indexed.
        if (mods == Qt::ControlModifier && col_ <= last && last >= 0 &&
            columns_[static_cast<std::size_t>(col_)].ButtonStyle ==
                TColumnButtonStyle::cbsEllipsis) {
            EditButtonClick();
            return true;
        }
        WriteCell();
        // If the write throws, the editor stays as it is.
        editorShown_ ? HideEditor() : ShowEditor();
        return true;
    case Qt::Key_F2:
        ShowEditor();
        // F2 opens the editor with no selection and the caret at the end.
        editor_->deselect();
        editor_->end(false);
        return true;
    default:
        return false;
    }
}

// ---- Qt events --------------------------------------------------------------------------------

bool TDBGrid::event(QEvent* event) {
    if (event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        if ((key->key() == Qt::Key_Tab || key->key() == Qt::Key_Backtab) &&
            options_.testFlag(dgTabs)) {
            keyPressEvent(key);
            return true;
        }
    }
    return QAbstractScrollArea::event(event);
}

void TDBGrid::keyPressEvent(QKeyEvent* event) {
    platform::guarded([&] {
        if (GridKey(*event, false)) {
            event->accept();
            return;
        }
        // A character typed into the grid itself starts editing through TypeChar; it is accepted
        // even when the cell refuses it.
        if (!widgets::typedChar(*event).isNull() && DataSet() != nullptr) {
            TypeChar(*event);
            event->accept();
            return;
        }
        QAbstractScrollArea::keyPressEvent(event);
    });
}

void TDBGrid::mousePressEvent(QMouseEvent* event) {
    platform::guarded([&] {
        TDataSet* ds = DataSet();
        const QPoint pos = event->position().toPoint();
        const int row = RowAt(pos.y());
        const int column = ColumnAt(pos.x());
        if (event->button() == Qt::LeftButton) {
            setFocus(Qt::MouseFocusReason);
            // A press on a title border starts a column drag, which comes before any move of the
            // current cell.
            sizingColumn_ = SizingColumnAt(pos);
            if (sizingColumn_ >= 0) {
                return;
            }
        }
        // A press on the title row (-1) changes nothing; one below the records (-2 or past the
        // shown rows) changes only the column.
        if (ds == nullptr || row < 0 || row >= ShownRowCount()) {
            // Below the rows (an empty grid shows only blank rows) the column under the pointer
            // becomes current, as on a data row; the record stays.
            if (ds != nullptr && row != -1 && event->button() == Qt::LeftButton && column >= 0) {
                SelectColumn(column);
            }
            QAbstractScrollArea::mousePressEvent(event);
            return;
        }
        // A right press makes the row under the pointer current before the pop-up menu shows.
        const bool sameCell = row == Row() && column == col_;
        MoveBy(row - Row());
        if (event->button() == Qt::LeftButton && column >= 0) {
            if (sameCell) {
                ShowEditor();
            } else {
                SelectColumn(column);
            }
        }
        QAbstractScrollArea::mousePressEvent(event);
    });
}

void TDBGrid::mouseMoveEvent(QMouseEvent* event) {
    platform::guarded([&] {
        const QPoint pos = event->position().toPoint();
        if (sizingColumn_ >= 0) {
            TColumn& column = columns_[static_cast<std::size_t>(sizingColumn_)];
            // Width is the pointer's distance from the column's left edge, at least 8: left edge
            // 100 and pointer 95 give 8.
            column.Width = std::max(kMinColumnWidth, pos.x() - ColumnX(sizingColumn_));
            PlaceEditor();
            viewport()->update();
            return;
        }
        // Within 3 pixels of a title's right border the pointer shows the split cursor.
        if (SizingColumnAt(pos) >= 0) {
            viewport()->setCursor(Qt::SplitHCursor);
        } else {
            viewport()->unsetCursor();
        }
        QAbstractScrollArea::mouseMoveEvent(event);
    });
}

void TDBGrid::mouseReleaseEvent(QMouseEvent* event) {
    platform::guarded([&] {
        if (sizingColumn_ >= 0 && event->button() == Qt::LeftButton) {
            // The drag ends; the selected column may have been pushed off the right, so it is
            // brought back into view.
            sizingColumn_ = -1;
            EnsureColumnVisible();
            viewport()->update();
            notifyGridFocus(*this);
            return;
        }
        QAbstractScrollArea::mouseReleaseEvent(event);
    });
}

void TDBGrid::wheelEvent(QWheelEvent* event) {
    platform::guarded([&] { Wheel(*event); });
}

bool TDBGrid::eventFilter(QObject* watched, QEvent* event) {
    // The wheel over the scroll bar moves records like the wheel over the cells, and the bar never
    // sees it.
    if (watched == verticalScrollBar() && event->type() == QEvent::Wheel) {
        platform::guarded([&] { Wheel(*static_cast<QWheelEvent*>(event)); });
        return true;
    }
    return QAbstractScrollArea::eventFilter(watched, event);
}

void TDBGrid::Wheel(QWheelEvent& event) {
    // The event is accepted even without a dataset, so it never goes to the parent.
    event.accept();
    const int rows = widgets::wheelRows(event, wheelPending_);
    if (DataSet() != nullptr) {
        MoveBy(rows);
    }
}

int TDBGrid::SizingColumnAt(QPoint pos) const {
    // Only in the title row, with both dgColumnResize and dgTitles. The leftmost column whose
    // right border is within 3 pixels wins: a border at 150 takes x 147 to 153.
    if (!options_.testFlag(dgColumnResize) || !options_.testFlag(dgTitles) || pos.y() < 0 ||
        pos.y() >= RowHeight()) {
        return -1;
    }
    for (int c = leftCol_; c < ColumnCount(); ++c) {
        const int border = ColumnX(c) + columns_[static_cast<std::size_t>(c)].Width;
        if (std::abs(pos.x() - border) <= kSizingZone) {
            return c;
        }
    }
    return -1;
}

void TDBGrid::mouseDoubleClickEvent(QMouseEvent* event) {
    platform::guarded([&] { QAbstractScrollArea::mouseDoubleClickEvent(event); });
}

void TDBGrid::focusInEvent(QFocusEvent* event) {
    platform::guarded([&] {
        QAbstractScrollArea::focusInEvent(event);
        // When the focus reaches the grid by Tab, a click and so on while the editor is shown, the
        // editor takes it. OtherFocusReason is left out because HideEditor and FocusField use it
        // to focus the grid itself.
        if (editorShown_ && event->reason() != Qt::OtherFocusReason) {
            editor_->setFocus(Qt::OtherFocusReason);
        }
        viewport()->update();
        notifyGridFocus(*this);
    });
}

void TDBGrid::focusOutEvent(QFocusEvent* event) {
    platform::guarded([&] {
        QAbstractScrollArea::focusOutEvent(event);
        // The repaint takes away the highlight; leaving for a widget outside the grid also writes
        // the cell or drops an untouched new row.
        viewport()->update();
        if (leavesWidget(*this, *event)) {
            LeaveGrid();
        }
    });
}

} // namespace datactl
