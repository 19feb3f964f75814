#include "datactl/widgets/dblookuplistbox.h"

#include "datactl/widgets/widgetsupport.h"
#include "platform/host.h"

#include <QDateTime>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QWheelEvent>

namespace datactl {

TDBLookupListBox::TDBLookupListBox(QWidget* parent) : QListWidget(parent) {
    Clock = [] { return QDateTime::currentMSecsSinceEpoch(); };
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setUniformItemSizes(true);
    link_.OnActiveChange = [this] {
        UpdateRowCount();
        Refill();
    };
    link_.OnDataSetChange = [this] { Refill(); };
    link_.OnDataSetScroll = [this](int) { Refill(); };
    link_.OnLayoutChange = [this] { Refill(); };
    link_.OnRecordChange = [this](TField*) { Refill(); };
}

TDBLookupListBox::~TDBLookupListBox() {
    link_.SetDataSource(nullptr);
}

void TDBLookupListBox::SetListSource(TDataSource* source) {
    link_.SetDataSource(source);
    UpdateRowCount();
    Refill();
}

void TDBLookupListBox::SetKeyField(const QString& name) {
    keyField_ = name;
    Refill();
}

void TDBLookupListBox::SetListField(const QString& name) {
    listField_ = name;
    Refill();
}

TField* TDBLookupListBox::KeyFieldObject() const {
    const TDataSet* ds = DataSet();
    return ds != nullptr ? ds->FindField(keyField_) : nullptr;
}

TField* TDBLookupListBox::ListFieldObject() const {
    const TDataSet* ds = DataSet();
    return ds != nullptr ? ds->FindField(listField_) : nullptr;
}

// A row is one line of text high; every item is given that height, so that the rows drawn are
// the rows counted and the list shows as many whole rows as its height holds.
int TDBLookupListBox::RowHeight() const {
    return std::max(1, fontMetrics().height());
}

void TDBLookupListBox::UpdateRowCount() {
    rows_ = std::max(1, viewport()->height() / RowHeight());
    link_.SetBufferCount(rows_);
}

// The items are the rows in the dataset's window; the current record's row is highlighted when
// it is the selected key.
void TDBLookupListBox::Refill() {
    TDataSet* ds = DataSet();
    const TField* list = ListFieldObject();
    const int count = (ds != nullptr && list != nullptr) ? link_.RecordCount() : 0;
    while (this->count() > count) {
        delete takeItem(this->count() - 1); // an item taken out is ours to delete
    }
    for (int r = 0; r < count; ++r) {
        QString text;
        {
            TDataSet::DisplayRow shown(*ds, r);
            text = list->DisplayText();
        }
        if (r < this->count()) {
            if (item(r)->text() != text) {
                item(r)->setText(text);
            }
        } else {
            auto* added = new QListWidgetItem(text, this); // owned by the list
            added->setSizeHint(QSize(0, RowHeight()));
        }
    }
    const QSignalBlocker block(this);
    if (count > 0 && Highlighted()) {
        setCurrentRow(ds->ActiveRecord());
    } else {
        clearSelection();
        setCurrentItem(nullptr);
    }
}

void TDBLookupListBox::SelectCurrent() {
    const TField* key = KeyFieldObject();
    keyValue_ = (key != nullptr && DataSet() != nullptr && !DataSet()->IsEmpty()) ? key->Value()
                                                                                  : FieldValue{};
    Refill();
    if (OnClick) {
        OnClick(*this);
    }
}

bool TDBLookupListBox::Highlighted() const {
    const TDataSet* ds = DataSet();
    const TField* key = KeyFieldObject();
    return ds != nullptr && key != nullptr && !ds->IsEmpty() && !isEmpty(keyValue_) &&
           key->Value() == keyValue_;
}

void TDBLookupListBox::GoToKeyValue() {
    TDataSet* ds = DataSet();
    const TField* key = KeyFieldObject();
    if (ds == nullptr || key == nullptr) {
        return;
    }
    if (isEmpty(keyValue_) ||
        !ds->Locate(*key, [this](const FieldValue& v) { return v == keyValue_; })) {
        ds->First();
    }
}

void TDBLookupListBox::SetKeyValue(const FieldValue& value) {
    keyValue_ = value;
    if (DataSet() == nullptr || KeyFieldObject() == nullptr) {
        return;
    }
    GoToKeyValue();
    Refill();
}

void TDBLookupListBox::Search(QChar c) {
    const qint64 now = Clock();
    if (now - lastKeyAt_ > kSearchPauseMs) {
        search_.clear();
    }
    lastKeyAt_ = now;
    if (search_.size() >= kMaxSearchLength) {
        return;
    }
    search_ += c;
    TDataSet* ds = DataSet();
    const TField* list = ListFieldObject();
    if (ds == nullptr || list == nullptr) {
        return;
    }
    const QString prefix = search_;
    const auto found = ds->Locate(*list, [&](const FieldValue& v) {
        const auto* s = std::get_if<QString>(&v);
        return s != nullptr && s->startsWith(prefix, Qt::CaseInsensitive);
    });
    if (found) {
        SelectCurrent();
    } else {
        search_.chop(1); // the next character is tried against what matched so far
    }
}

void TDBLookupListBox::keyPressEvent(QKeyEvent* event) {
    platform::guarded([&] {
        TDataSet* ds = DataSet();
        if (ds == nullptr) {
            QListWidget::keyPressEvent(event);
            return;
        }
        const int k = event->key();
        const bool arrowOrPage = k == Qt::Key_Up || k == Qt::Key_Left || k == Qt::Key_Down ||
                                 k == Qt::Key_Right || k == Qt::Key_PageUp || k == Qt::Key_PageDown;
        // With no row highlighted the first moving key only brings the key value's row (or the
        // first course) back and highlights it.
        if (arrowOrPage && !Highlighted()) {
            GoToKeyValue();
            SelectCurrent();
            return;
        }
        switch (k) {
        case Qt::Key_Up:
        case Qt::Key_Left:
            ds->MoveBy(-1);
            break;
        case Qt::Key_Down:
        case Qt::Key_Right:
            ds->MoveBy(1);
            break;
        case Qt::Key_PageUp:
            ds->MoveBy(-std::max(1, rows_ - 1));
            break;
        case Qt::Key_PageDown:
            ds->MoveBy(std::max(1, rows_ - 1));
            break;
        case Qt::Key_Home:
            ds->First();
            break;
        case Qt::Key_End:
            ds->Last();
            break;
        case Qt::Key_Backspace:
        case Qt::Key_Escape:
            search_.clear();
            if (event->key() == Qt::Key_Escape) {
                event->ignore(); // a dialog's Cancel still hears it
            }
            return;
        default: {
            const QChar c = widgets::typedChar(*event);
            if (c.isNull()) {
                QListWidget::keyPressEvent(event);
            } else {
                Search(c);
            }
            return;
        }
        }
        SelectCurrent();
    });
}

void TDBLookupListBox::mousePressEvent(QMouseEvent* event) {
    platform::guarded([&] {
        setFocus(Qt::MouseFocusReason);
        TDataSet* ds = DataSet();
        if (ds == nullptr || event->button() != Qt::LeftButton || count() == 0) {
            return;
        }
        const QPoint at = event->position().toPoint();
        int target = -1;
        if (const QListWidgetItem* hit = itemAt(at)) {
            target = row(hit);
        } else if (count() < rows_ && at.y() > visualItemRect(item(count() - 1)).bottom()) {
            target = count() - 1; // the empty space below the last course
        }
        if (target < 0) {
            return;
        }
        ds->MoveBy(target - ds->ActiveRecord());
        SelectCurrent();
    });
}

// The first click of a double-click has made the row under the pointer current; only then does
// the double-click count.
void TDBLookupListBox::mouseDoubleClickEvent(QMouseEvent* event) {
    platform::guarded([&] {
        const TDataSet* ds = DataSet();
        const QListWidgetItem* hit = itemAt(event->position().toPoint());
        if (ds == nullptr || hit == nullptr || event->button() != Qt::LeftButton) {
            return;
        }
        if (row(hit) == ds->ActiveRecord() && OnDblClick) {
            OnDblClick(*this);
        }
    });
}

void TDBLookupListBox::mouseMoveEvent(QMouseEvent* /*event*/) {
    // Dragging selects nothing: the selection follows the list dataset only.
}

void TDBLookupListBox::mouseReleaseEvent(QMouseEvent* /*event*/) {}

// The wheel moves the list three rows a notch, as that many presses of Down or Up would, and
// the row reached is selected.
void TDBLookupListBox::wheelEvent(QWheelEvent* event) {
    platform::guarded([&] {
        event->accept();
        const int rows = widgets::wheelRows(*event, wheelPending_);
        if (TDataSet* ds = DataSet(); ds != nullptr && rows != 0) {
            ds->MoveBy(rows);
            SelectCurrent();
        }
    });
}

void TDBLookupListBox::resizeEvent(QResizeEvent* event) {
    platform::guarded([&] {
        QListWidget::resizeEvent(event);
        UpdateRowCount();
        Refill();
    });
}

} // namespace datactl
