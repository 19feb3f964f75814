// The navigator bar: ten buttons in a fixed order that move through a data source's dataset,
// insert, delete (after a confirmation), edit, post, cancel and refresh it. Each button is
// enabled by the dataset's state, re-evaluated at the moments the link reports a change.
#pragma once

#include "datactl/datalink.h"

#include <QAbstractButton>
#include <QStringList>
#include <QWidget>

#include <array>
#include <functional>
#include <initializer_list>
#include <memory>

namespace datactl {

enum class TNavigateBtn {
    nbFirst,
    nbPrior,
    nbNext,
    nbLast,
    nbInsert,
    nbDelete,
    nbEdit,
    nbPost,
    nbCancel,
    nbRefresh
};
inline constexpr int kNavButtonCount = 10;

// A set of navigator buttons.
class TButtonSet {
public:
    TButtonSet() = default;
    TButtonSet(std::initializer_list<TNavigateBtn> buttons) {
        for (TNavigateBtn b : buttons) {
            bits_ |= bit(b);
        }
    }
    static TButtonSet All() {
        TButtonSet s;
        s.bits_ = (1u << kNavButtonCount) - 1;
        return s;
    }
    bool Contains(TNavigateBtn b) const { return (bits_ & bit(b)) != 0; }
    TButtonSet& Include(TNavigateBtn b) {
        bits_ |= bit(b);
        return *this;
    }
    TButtonSet& Exclude(TNavigateBtn b) {
        bits_ &= ~bit(b);
        return *this;
    }
    friend bool operator==(const TButtonSet&, const TButtonSet&) = default;

private:
    static unsigned bit(TNavigateBtn b) { return 1u << static_cast<unsigned>(b); }
    unsigned bits_ = 0;
};

// The timer behind a held button's repeat. The program's runs on a QTimer; a test puts in one
// that it fires by hand, so that repeat timing needs no waiting.
class RepeatTimer {
public:
    virtual ~RepeatTimer() = default;
    // (Re)starts a single shot after `milliseconds`; OnTimeout runs when it fires.
    virtual void Start(int milliseconds) = 0;
    virtual void Stop() = 0;
    virtual bool IsActive() const = 0;
    std::function<void()> OnTimeout;
};

class TDBNavigator;

// One button of the bar. Its picture is drawn in two states, enabled and disabled; Prior and
// Next repeat while held.
class TNavButton : public QAbstractButton {
    Q_OBJECT
public:
    TNavButton(TDBNavigator& navigator, TNavigateBtn index);
    ~TNavButton() override;

    TNavigateBtn Index() const { return index_; }
    bool AllowsRepeat() const {
        return index_ == TNavigateBtn::nbPrior || index_ == TNavigateBtn::nbNext;
    }
    // The first repeat comes this long after the press, then one every kRepeatInterval.
    static constexpr int kInitialRepeatPause = 400;
    static constexpr int kRepeatInterval = 100;
    void SetRepeatTimer(std::unique_ptr<RepeatTimer> timer);
    RepeatTimer& Timer() { return *timer_; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void RepeatTick();
    void StopRepeat();

    TDBNavigator& navigator_;
    TNavigateBtn index_;
    std::unique_ptr<RepeatTimer> timer_;
};

class TDBNavigator : public QWidget {
    Q_OBJECT
public:
    explicit TDBNavigator(QWidget* parent = nullptr);
    ~TDBNavigator() override;

    TDataSource* DataSource() const { return link_.DataSource(); }
    void SetDataSource(TDataSource* source);
    TButtonSet VisibleButtons() const { return visible_; }
    void SetVisibleButtons(TButtonSet buttons);
    bool ConfirmDelete() const { return confirmDelete_; }
    void SetConfirmDelete(bool on) { confirmDelete_ = on; }
    // Hint texts in button order; an empty list (or an empty entry) means the default text.
    const QStringList& Hints() const { return hints_; }
    void SetHints(const QStringList& hints);
    QString HintOf(TNavigateBtn button) const;
    static QString DefaultHint(TNavigateBtn button);
    // The button's word: "FIRST", "PRIOR"... (its picture's name is "dbn_" followed by it).
    static QString ButtonWord(TNavigateBtn button);

    TNavButton* Button(TNavigateBtn button) const;
    TNavDataLink& DataLink() { return link_; }

    // Runs the button's action as a click does (the Delete confirmation included), then
    // OnClick. Errors go to the caller.
    void BtnClick(TNavigateBtn button);

    std::function<void(TDBNavigator&, TNavigateBtn)> OnClick;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    static constexpr int kMinButtonWidth = 20;
    static constexpr int kMinButtonHeight = 18;

protected:
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    bool IsOpen() const;
    void ActiveChanged();  // every button
    void DataChanged();    // First, Prior, Next, Last, Delete
    void EditingChanged(); // Insert, Edit, Post, Cancel, Refresh
    void SetButtonEnabled(TNavigateBtn button, bool on);
    void LayoutButtons();

    TNavDataLink link_;
    std::array<TNavButton*, kNavButtonCount> buttons_{};
    TButtonSet visible_ = TButtonSet::All();
    bool confirmDelete_ = true;
    QStringList hints_;
};

} // namespace datactl
