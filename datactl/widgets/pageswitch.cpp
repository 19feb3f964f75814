/*
 * Makes page switches of a tab widget wait until the focus has left the old page. An event filter
 * on the tab bar and the tab widget catches left clicks on a tab and the switching keys, and works
 * out the target page. It hands the target to SwitchPage, which lends the tab bar the focus
 * through LeavePage and changes the page only if the focus really left. An event that picks a
 * different page is consumed, so the tab bar never switches by itself.
 */
#include "datactl/widgets/pageswitch.h"

#include "platform/host.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QTabBar>
#include <QTabWidget>

namespace datactl {
namespace {

bool focusOn(const QWidget& page) {
    // True when the focused widget is the page or lies anywhere inside it.
    const QWidget* focus = QApplication::focusWidget();
    return focus != nullptr && (focus == &page || page.isAncestorOf(focus));
}

// Catches the tab bar's own ways of changing the page before the tab bar acts on them.
class PageSwitchFilter : public QObject {
public:
    explicit PageSwitchFilter(QTabWidget& tabs) : QObject(&tabs), tabs_(tabs) {}

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        bool consumed = false;
        // consumed is set only when Filter returns. If it does not, false lets the event go on as
        // usual.
        platform::guarded([&] { consumed = Filter(watched, event); });
        return consumed;
    }

private:
    bool Filter(QObject* watched, QEvent* event) {
        // Only presses matter; other events also come while the tab widget is being destroyed.
        if (event->type() != QEvent::MouseButtonPress && event->type() != QEvent::KeyPress) {
            return false;
        }
        QTabBar* bar = tabs_.tabBar();
        int target = -1;
        if (watched == bar && event->type() == QEvent::MouseButtonPress) {
            const auto* mouse = static_cast<QMouseEvent*>(event);
            if (mouse->button() == Qt::LeftButton) {
                // tabAt gives -1 for a point off every tab, which the check below treats as no
                // switch.
                target = bar->tabAt(mouse->position().toPoint());
            }
        } else if (event->type() == QEvent::KeyPress) {
            const auto* key = static_cast<QKeyEvent*>(event);
            const int count = tabs_.count();
            const int current = tabs_.currentIndex();
            const bool ctrl = (key->modifiers() & Qt::ControlModifier) != 0;
            if (count > 0 &&
                ((ctrl && (key->key() == Qt::Key_Tab || key->key() == Qt::Key_PageDown)) ||
                 (watched == bar && key->key() == Qt::Key_Right))) {
                // Wraps around. Example: with 3 pages, Next from page 2 gives (2 + 1) % 3 = 0, and
                // Previous from page 0 gives (0 + 3 - 1) % 3 = 2. The arrow keys count only when
                // pressed on the tab bar itself.
                target = (current + 1) % count;
            } else if (count > 0 &&
                       ((ctrl && (key->key() == Qt::Key_Backtab || key->key() == Qt::Key_PageUp)) ||
                        (watched == bar && key->key() == Qt::Key_Left))) {
                target = (current + count - 1) % count;
            }
        }
        // Returning false hands the event to the tab bar or tab widget unchanged.
        if (target < 0 || target == tabs_.currentIndex()) {
            return false;
        }
        SwitchPage(tabs_, target);
        // Consumed even when SwitchPage refused, so the tab bar cannot switch the page behind the
        // refusal.
        return true;
    }

    QTabWidget& tabs_;
};

} // namespace

bool LeavePage(QWidget& page, QWidget& target) {
    if (!focusOn(page)) {
        return true;
    }
    // Focus is checked again after the move, because a control that rejects its text can keep or
    // take back the focus.
    target.setFocus(Qt::TabFocusReason);
    return !focusOn(page);
}

bool SwitchPage(QTabWidget& tabs, int index) {
    if (index == tabs.currentIndex()) {
        return true;
    }
    // With no current page there is nothing to leave, and the page changes at once.
    if (QWidget* page = tabs.currentWidget()) {
        // The tab bar takes the focus for the moment of the switch, as a click on it would.
        QWidget& target = *tabs.tabBar();
        const Qt::FocusPolicy policy = target.focusPolicy();
        if (policy == Qt::NoFocus) {
            // A tab bar that takes no focus could not receive it. Its policy is loosened for the
            // moment and restored whether or not the focus left.
            target.setFocusPolicy(Qt::TabFocus);
        }
        const bool left = LeavePage(*page, target);
        target.setFocusPolicy(policy);
        if (!left) {
            return false;
        }
    }
    tabs.setCurrentIndex(index);
    return true;
}

void GuardPageSwitch(QTabWidget& tabs) {
    auto* filter = new PageSwitchFilter(tabs); // owned by tabs
    // Installed on both objects, because the switching keys can reach either one, and clicks land
    // on the bar. Its parent, the tab widget, deletes it.
    tabs.tabBar()->installEventFilter(filter);
    tabs.installEventFilter(filter);
}

} // namespace datactl
