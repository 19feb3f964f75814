// Printing a window as a picture: the "Print" command's print dialog, then one page with the
// image of the window's client area, stretched to fill the page's height or width, whichever it
// reaches first, at the top-left corner of the printable area.
#pragma once

#include "platform/printer.h"

#include <QImage>
#include <QSize>

class QWidget;

namespace ui {

// The name a print job's document gets. (The printer's title, which names the job, is set to
// it before each job.)
inline constexpr const char* kPrintJobName = "Quillpar";

// The size of a W x H picture on a PageW x PageH page: PrintW = MulDiv(W, PageH, H); when
// PageW > PrintW the picture fills the page height, else it fills the page width with
// PrintH = MulDiv(H, PageW, W) (so when both fit exactly, the width rule applies). A picture
// without area has no size on the page.
QSize FitToPage(QSize picture, QSize page);

// The image of `window`'s client area: the window's background, then the window and its
// visible children painted into it, the way they look now. It is painted, not copied from the
// screen, so windows that overlap this one never show in it. Throws std::runtime_error when the
// image cannot be made.
QImage WindowImage(QWidget& window);

// One job of one page with the image of `window`, fitted by FitToPage at (0, 0) of the
// printable area; the printer makes the copies. A destination that makes no copies of its own
// gets one such page per copy instead. The job is ended also when a step fails; the failure then
// travels on.
void PrintWindow(QWidget& window, platform::Printer& printer);

// The "Print" command: runs the print dialog owned by `window` and, when the user confirms,
// prints the window. A cancelled dialog prints nothing.
void PrintWithDialog(QWidget& window, platform::Printer& printer);

} // namespace ui
