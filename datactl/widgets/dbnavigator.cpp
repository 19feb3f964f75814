/*
 * Provides the navigator bar and its buttons. The bar owns one button per action, kept in enum
 * order. The data link's three callbacks decide which buttons are enabled, and a click or a repeat
 * tick goes through BtnClick to the dataset and then to OnClick. Prior and Next repeat while held,
 * paced by a replaceable single-shot timer that each tick starts again. Layout splits the bar's
 * width among the visible buttons, left to right in enum order.
 */
#include "datactl/widgets/dbnavigator.h"

#include "datactl/query.h"
#include "datactl/widgets/widgetsupport.h"
#include "platform/host.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QStyleOptionButton>
#include <QTimer>

namespace datactl {
namespace {

// Gives every button in enum order. Each loop over it sets the layout order, from left to right.
constexpr std::array<TNavigateBtn, kNavButtonCount> kAllButtons = {
    TNavigateBtn::nbFirst,  TNavigateBtn::nbPrior,  TNavigateBtn::nbNext, TNavigateBtn::nbLast,
    TNavigateBtn::nbInsert, TNavigateBtn::nbDelete, TNavigateBtn::nbEdit, TNavigateBtn::nbPost,
    TNavigateBtn::nbCancel, TNavigateBtn::nbRefresh};

// Turns a button into an array index. Every array in this file is laid out in enum order for this
// to be right.
std::size_t slot(TNavigateBtn b) {
    return static_cast<std::size_t>(b);
}

// The program's repeat timer.
class QtRepeatTimer : public RepeatTimer {
public:
    // The timer is single-shot, so each Start sets the delay for one firing only: the first is
    // kInitialRepeatPause and every later one is kRepeatInterval. OnTimeout is checked because it
    // may not be set yet.
    QtRepeatTimer() {
        timer_.setSingleShot(true);
        QObject::connect(&timer_, &QTimer::timeout, [this] {
            if (OnTimeout) {
                OnTimeout();
            }
        });
    }
    void Start(int milliseconds) override { timer_.start(milliseconds); }
    void Stop() override { timer_.stop(); }
    bool IsActive() const override { return timer_.isActive(); }

private:
    QTimer timer_;
};

const char* objectNameOf(TNavigateBtn b) {
    // Kept in enum order, since names are looked up with slot().
    static constexpr std::array<const char*, kNavButtonCount> names = {
        "nbFirst",  "nbPrior", "nbNext", "nbLast",   "nbInsert",
        "nbDelete", "nbEdit",  "nbPost", "nbCancel", "nbRefresh"};
    return names[slot(b)];
}

// The button pictures, drawn in a 16 x 16 box: the enabled one in the text colour, the disabled
// one grey with a light shadow, the way disabled pictures look on raised buttons.
void drawGlyph(QPainter& p, TNavigateBtn b, const QColor& color) {
    p.setPen(Qt::NoPen);
    p.setBrush(color);
    // Fills the closed path of three points with the current brush. No pen is set for it unless a
    // case below sets one.
    auto triangle = [&p](QPointF a, QPointF c, QPointF d) {
        QPainterPath path;
        path.moveTo(a);
        path.lineTo(c);
        path.lineTo(d);
        path.closeSubpath();
        p.drawPath(path);
    };
    // The coordinates are in a 16 x 16 box whose origin paintEvent has already moved to the
    // button's centre.
    switch (b) {
    case TNavigateBtn::nbFirst:
        p.drawRect(QRectF(3, 3, 2, 10));
        triangle({11, 3}, {11, 13}, {6, 8});
        break;
    case TNavigateBtn::nbPrior:
        triangle({10, 3}, {10, 13}, {5, 8});
        break;
    case TNavigateBtn::nbNext:
        triangle({6, 3}, {6, 13}, {11, 8});
        break;
    case TNavigateBtn::nbLast:
        triangle({5, 3}, {5, 13}, {10, 8});
        p.drawRect(QRectF(11, 3, 2, 10));
        break;
    case TNavigateBtn::nbInsert:
        p.drawRect(QRectF(7, 3, 2, 10));
        p.drawRect(QRectF(3, 7, 10, 2));
        break;
    case TNavigateBtn::nbDelete:
        p.drawRect(QRectF(3, 7, 10, 2));
        break;
    case TNavigateBtn::nbEdit:
        triangle({3, 12}, {13, 12}, {8, 4});
        break;
    // Post and Cancel are drawn as strokes with a 2.2-wide pen. Post also clears the brush so its
    // polyline is not filled.
    case TNavigateBtn::nbPost: {
        QPen pen(color, 2.2);
        p.setPen(pen);
        p.setBrush(Qt::NoBrush);
        p.drawPolyline(QPolygonF({QPointF(3, 8), QPointF(6.5, 12), QPointF(13, 4)}));
        break;
    }
    case TNavigateBtn::nbCancel: {
        QPen pen(color, 2.2);
        p.setPen(pen);
        p.drawLine(QPointF(4, 4), QPointF(12, 12));
        p.drawLine(QPointF(12, 4), QPointF(4, 12));
        break;
    }
    case TNavigateBtn::nbRefresh: {
        QPen pen(color, 2);
        p.setPen(pen);
        p.setBrush(Qt::NoBrush);
        // drawArc takes angles in sixteenths of a degree: the arc starts at 12 o'clock and sweeps
        // 270 degrees counter-clockwise. The filled triangle after it makes the arrowhead near the
        // top.
        p.drawArc(QRectF(3, 3, 10, 10), 90 * 16, 270 * 16);
        p.setPen(Qt::NoPen);
        p.setBrush(color);
        triangle({8, 1}, {8, 7}, {12, 4});
        break;
    }
    }
}

} // namespace

// ---- TNavButton -------------------------------------------------------------------------------

TNavButton::TNavButton(TDBNavigator& navigator, TNavigateBtn index)
    : QAbstractButton(&navigator), navigator_(navigator), index_(index) {
    // The object name is the enum entry's own name, such as "nbPost".
    setObjectName(QString::fromLatin1(objectNameOf(index)));
    // The bar's buttons never take the focus: a click on Post must not make an edit box lose it
    // (its typed text reaches the field through the post's own record update step).
    setFocusPolicy(Qt::NoFocus);
    // Every button gets a timer, even ones that never repeat. Timer() and SetRepeatTimer
    // dereference it without checking, so it must never be null.
    SetRepeatTimer(std::make_unique<QtRepeatTimer>());
    // clicked fires on a release over the button. The action then runs inside platform::guarded,
    // as this class's event handlers do.
    connect(this, &QAbstractButton::clicked, this,
            [this] { platform::guarded([this] { navigator_.BtnClick(index_); }); });
}

TNavButton::~TNavButton() = default;

// Takes ownership of a non-null timer and destroys the previous one. The new timer's OnTimeout is
// bound to this button's RepeatTick.
void TNavButton::SetRepeatTimer(std::unique_ptr<RepeatTimer> timer) {
    timer_ = std::move(timer);
    timer_->OnTimeout = [this] { RepeatTick(); };
}

void TNavButton::mousePressEvent(QMouseEvent* event) {
    platform::guarded([&] {
        // The base handler runs first, so isDown() already shows the press. Only a left press on
        // Prior or Next starts the first pause.
        QAbstractButton::mousePressEvent(event);
        if (AllowsRepeat() && event->button() == Qt::LeftButton && isDown()) {
            timer_->Start(kInitialRepeatPause);
        }
    });
}

void TNavButton::mouseReleaseEvent(QMouseEvent* event) {
    platform::guarded([&] {
        if (event->button() == Qt::LeftButton) {
            // Stops the repeat before the base handler emits clicked, so the release adds one last
            // step. Example: a hold of 650 ms steps at 400, 500 and 600 ms, then once more on
            // release, four steps in all.
            StopRepeat();
        }
        QAbstractButton::mouseReleaseEvent(event);
    });
}

void TNavButton::StopRepeat() {
    timer_->Stop();
}

// One repeat step: only while the button is still held down with the pointer over it (Qt lifts
// a held button while the pointer is off it). An error stops the repeat and lets the button go,
// so that the release does not step again; it then goes on to the application.
void TNavButton::RepeatTick() {
    platform::guarded([this] {
        // Restarted before the checks, so the repeat keeps running while the pointer is off the
        // button and steps again once it comes back.
        timer_->Start(kRepeatInterval);
        if (!isDown() || !isEnabled()) {
            return;
        }
        try {
            navigator_.BtnClick(index_);
        } catch (...) {
            StopRepeat();
            setDown(false);
            throw;
        }
    });
}

void TNavButton::paintEvent(QPaintEvent* /*event*/) {
    platform::guarded([this] {
        QPainter p(this);
        QStyleOptionButton option;
        option.initFrom(this);
        // The bevel is drawn sunken or raised to match the held state.
        option.state |= isDown() ? QStyle::State_Sunken : QStyle::State_Raised;
        style()->drawControl(QStyle::CE_PushButtonBevel, &option, &p, this);
        // Centres the 16 x 16 glyph and moves it one pixel down and right while pressed. Example:
        // a 32 x 25 button gives an offset of (8, 4.5), or (9, 5.5) when down.
        const QPointF offset((width() - 16) / 2.0 + (isDown() ? 1 : 0),
                             (height() - 16) / 2.0 + (isDown() ? 1 : 0));
        p.setRenderHint(QPainter::Antialiasing);
        p.translate(offset);
        if (isEnabled()) {
            drawGlyph(p, index_, palette().color(QPalette::Active, QPalette::ButtonText));
        } else {
            // The light copy, one pixel down and right, goes under the grey one, which is why it
            // is drawn first.
            p.translate(1, 1);
            drawGlyph(p, index_, palette().color(QPalette::Light));
            p.translate(-1, -1);
            drawGlyph(p, index_, palette().color(QPalette::Disabled, QPalette::ButtonText));
        }
    });
}

// ---- TDBNavigator -----------------------------------------------------------------------------

TDBNavigator::TDBNavigator(QWidget* parent) : QWidget(parent) {
    for (TNavigateBtn b : kAllButtons) {
        // The button is parented to the bar, so Qt deletes it with the bar. Every button starts
        // disabled until ActiveChanged finds an open dataset.
        auto* button = new TNavButton(*this, b); // owned by the bar
        buttons_[slot(b)] = button;
        button->setAccessibleName(DefaultHint(b));
        button->setEnabled(false);
    }
    // The link reports three kinds of change, and each goes to the matching re-evaluation.
    link_.OnActiveChange = [this] { ActiveChanged(); };
    link_.OnDataSetChange = [this] { DataChanged(); };
    link_.OnEditingChange = [this] { EditingChanged(); };
    // With all ten buttons visible the minimum is 10 x 20 by 18, that is 200 x 18.
    setMinimumSize(minimumSizeHint());
    LayoutButtons();
}

TDBNavigator::~TDBNavigator() {
    // Detaches in the body, while the bar and its buttons still exist, so anything the detach sets
    // off finds them whole.
    link_.SetDataSource(nullptr);
}

void TDBNavigator::SetDataSource(TDataSource* source) {
    link_.SetDataSource(source);
    // Re-evaluated right away, so the buttons match the new source as soon as it is set.
    ActiveChanged();
}

void TDBNavigator::SetVisibleButtons(TButtonSet buttons) {
    visible_ = buttons;
    for (TNavigateBtn b : kAllButtons) {
        // Hidden buttons keep their enabled state; only their visibility and the layout change.
        buttons_[slot(b)]->setVisible(visible_.Contains(b));
    }
    setMinimumSize(minimumSizeHint());
    LayoutButtons();
}

void TDBNavigator::SetHints(const QStringList& hints) {
    hints_ = hints;
    for (TNavigateBtn b : kAllButtons) {
        // Recomputed for all buttons, so a shorter list brings back the default text for the rest.
        buttons_[slot(b)]->setAccessibleName(HintOf(b));
    }
}

QString TDBNavigator::HintOf(TNavigateBtn button) const {
    const auto i = static_cast<qsizetype>(slot(button));
    // Example: hints {"", "Go back"} give First its default, Prior "Go back", and Next onward
    // their defaults, since they lie past the list's end.
    if (i < hints_.size() && !hints_[i].isEmpty()) {
        return hints_[i];
    }
    return DefaultHint(button);
}

QString TDBNavigator::DefaultHint(TNavigateBtn button) {
    // Indexed by slot(), so in enum order.
    static constexpr std::array<const char*, kNavButtonCount> hints = {
        "First record",  "Prior record", "Next record", "Last record", "Insert record",
        "Delete record", "Edit record",  "Post edit",   "Cancel edit", "Refresh data"};
    return QString::fromLatin1(hints[slot(button)]);
}

QString TDBNavigator::ButtonWord(TNavigateBtn button) {
    static constexpr std::array<const char*, kNavButtonCount> words = {
        "FIRST", "PRIOR", "NEXT", "LAST", "INSERT", "DELETE", "EDIT", "POST", "CANCEL", "REFRESH"};
    return QString::fromLatin1(words[slot(button)]);
}

TNavButton* TDBNavigator::Button(TNavigateBtn button) const {
    return buttons_[slot(button)];
}

// ---- enabling ---------------------------------------------------------------------------------

bool TDBNavigator::IsOpen() const {
    // A disabled bar counts as closed, so disabling it turns every button off.
    return isEnabled() && link_.DataSource() != nullptr && link_.Active();
}

void TDBNavigator::SetButtonEnabled(TNavigateBtn button, bool on) {
    buttons_[slot(button)]->setEnabled(on);
}

void TDBNavigator::ActiveChanged() {
    // Without an open dataset every button goes off. Otherwise both groups are worked out, since a
    // new source changes position and editing state at once.
    if (!IsOpen()) {
        for (TNavigateBtn b : kAllButtons) {
            SetButtonEnabled(b, false);
        }
        return;
    }
    DataChanged();
    EditingChanged();
}

void TDBNavigator::DataChanged() {
    const bool open = IsOpen();
    // ds is dereferenced only after open has been checked, through the && short-circuits below.
    const TDataSet* ds = open ? link_.DataSet() : nullptr;
    // Example: on the first record Bof() holds, so First and Prior go off while Next and Last stay
    // on.
    const bool upOk = open && !ds->Bof();
    const bool downOk = open && !ds->Eof();
    SetButtonEnabled(TNavigateBtn::nbFirst, upOk);
    SetButtonEnabled(TNavigateBtn::nbPrior, upOk);
    SetButtonEnabled(TNavigateBtn::nbNext, downOk);
    SetButtonEnabled(TNavigateBtn::nbLast, downOk);
    // Delete is off when Bof and Eof hold together, and on otherwise, for an open dataset it can
    // modify.
    SetButtonEnabled(TNavigateBtn::nbDelete, open && ds->CanModify() && !(ds->Bof() && ds->Eof()));
}

void TDBNavigator::EditingChanged() {
    const bool open = IsOpen();
    const TDataSet* ds = open ? link_.DataSet() : nullptr;
    const bool canModify = open && ds->CanModify();
    const bool editing = open && link_.Editing();
    SetButtonEnabled(TNavigateBtn::nbInsert, canModify);
    // Edit and Post/Cancel are never on together: Edit needs no edit in progress, Post and Cancel
    // need one.
    SetButtonEnabled(TNavigateBtn::nbEdit, canModify && !editing);
    SetButtonEnabled(TNavigateBtn::nbPost, canModify && editing);
    SetButtonEnabled(TNavigateBtn::nbCancel, canModify && editing);
    // Refresh is off for any dataset that is a TQuery.
    SetButtonEnabled(TNavigateBtn::nbRefresh, open && dynamic_cast<const TQuery*>(ds) == nullptr);
}

void TDBNavigator::changeEvent(QEvent* event) {
    platform::guarded([&] {
        QWidget::changeEvent(event);
        // Re-evaluates on every enable or disable of the bar, because IsOpen depends on
        // isEnabled().
        if (event->type() == QEvent::EnabledChange) {
            ActiveChanged();
        }
    });
}

// ---- actions ----------------------------------------------------------------------------------

void TDBNavigator::BtnClick(TNavigateBtn button) {
    TDataSet* ds = link_.DataSet();
    // With no dataset nothing runs, and OnClick is not called either.
    if (ds == nullptr) {
        return;
    }
    switch (button) {
    case TNavigateBtn::nbFirst:
        ds->First();
        break;
    case TNavigateBtn::nbPrior:
        ds->Prior();
        break;
    case TNavigateBtn::nbNext:
        ds->Next();
        break;
    case TNavigateBtn::nbLast:
        ds->Last();
        break;
    case TNavigateBtn::nbInsert:
        ds->Insert();
        break;
    case TNavigateBtn::nbDelete:
        // A declined confirmation returns before Delete and before OnClick.
        if (confirmDelete_ && !widgets::confirmDelete()) {
            return;
        }
        ds->Delete();
        break;
    case TNavigateBtn::nbEdit:
        ds->Edit();
        break;
    case TNavigateBtn::nbPost:
        ds->Post();
        break;
    case TNavigateBtn::nbCancel:
        ds->Cancel();
        break;
    case TNavigateBtn::nbRefresh:
        ds->Refresh();
        break;
    }
    // Runs only after the action returns. If the action throws, OnClick is skipped and the error
    // goes to the caller.
    if (OnClick) {
        OnClick(*this, button);
    }
}

// ---- layout -----------------------------------------------------------------------------------

namespace {
int visibleCount(TButtonSet set) {
    int n = 0;
    for (TNavigateBtn b : kAllButtons) {
        n += set.Contains(b) ? 1 : 0;
    }
    return n;
}
} // namespace

QSize TDBNavigator::minimumSizeHint() const {
    // At least one button's width, so a bar with every button hidden still has a size. With all
    // ten visible it is 200 x 18.
    return {std::max(1, visibleCount(visible_)) * kMinButtonWidth, kMinButtonHeight};
}

QSize TDBNavigator::sizeHint() const {
    // The preferred size is 32 by 25 per visible button, for example 320 x 25 for all ten.
    return {std::max(1, visibleCount(visible_)) * 32, 25};
}

void TDBNavigator::resizeEvent(QResizeEvent* /*event*/) {
    platform::guarded([this] { LayoutButtons(); });
}

// The width is shared equally; the pixels left over from the division go one each to the first
// buttons, so that the bar is filled to its edge.
void TDBNavigator::LayoutButtons() {
    const int count = visibleCount(visible_);
    // With nothing visible the buttons keep their old geometry.
    if (count == 0) {
        return;
    }
    // No button gets narrower than the minimum. Example: a width of 150 for 10 buttons gives w =
    // 20, extra = 0, and the row runs 200 wide, past the edge.
    const int w = std::max(kMinButtonWidth, width() / count);
    int extra = std::max(0, width() - w * count);
    const int h = std::max(kMinButtonHeight, height());
    int x = 0;
    for (TNavigateBtn b : kAllButtons) {
        if (!visible_.Contains(b)) {
            continue;
        }
        // Example: a width of 205 for 10 buttons gives w = 20 and extra = 5, so the first five
        // visible buttons are 21 wide and the rest 20.
        const int bw = w + (extra > 0 ? 1 : 0);
        extra = std::max(0, extra - 1);
        buttons_[slot(b)]->setGeometry(x, 0, bw, h);
        x += bw;
    }
}

} // namespace datactl
