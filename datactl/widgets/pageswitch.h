// Switching the page of a tabbed window: the focus first leaves the old page, so that an edit
// box or the grid on it writes its typed text into its field (or the grid drops an unchanged new
// row). When a control refuses to let go because its text does not parse, the error has been
// shown, the field keeps its value, and the switch does not happen: the old page stays, with
// the focus in the control that holds the refused text.
#pragma once

class QTabWidget;
class QWidget;

namespace datactl {

// Moves the focus off `page` to `target` when the focused control lies on the page. True when
// the focus is no longer on the page (or never was).
bool LeavePage(QWidget& page, QWidget& target);

// Shows page `index` of `tabs` after the focus has left the current page; false, and nothing
// switched, when a control on the current page kept the focus.
bool SwitchPage(QTabWidget& tabs, int index);

// Routes the user's page switches of `tabs` (a click on a tab, the tab bar's arrow keys,
// Ctrl+Tab and Ctrl+Shift+Tab, Ctrl+PgUp and Ctrl+PgDn) through SwitchPage. The filter is owned
// by `tabs`.
void GuardPageSwitch(QTabWidget& tabs);

} // namespace datactl
