#include "ui/printing.h"

#include "platform/coreservices.h"

#include <QPainter>
#include <QString>
#include <QWidget>

#include <algorithm>
#include <stdexcept>

namespace ui {
namespace {

// Ends the running job when it goes out of scope, whether the steps before succeeded or threw.
class JobEnd {
public:
    explicit JobEnd(platform::Printer& printer) : printer_(printer) {}
    JobEnd(const JobEnd&) = delete;
    JobEnd& operator=(const JobEnd&) = delete;
    ~JobEnd() { printer_.EndDoc(); }

private:
    platform::Printer& printer_;
};

} // namespace

QSize FitToPage(QSize picture, QSize page) {
    const int w = picture.width();
    const int h = picture.height();
    if (w <= 0 || h <= 0 || page.width() <= 0 || page.height() <= 0) {
        return {0, 0};
    }
    const int widthAtPageHeight = platform::MulDiv(w, page.height(), h);
    if (page.width() > widthAtPageHeight) {
        return {widthAtPageHeight, page.height()};
    }
    return {page.width(), platform::MulDiv(h, page.width(), w)};
}

QImage WindowImage(QWidget& window) {
    const QSize size = window.size();
    // The screen's colour depth; one image pixel per window pixel.
    QImage image(size, QImage::Format_RGB32);
    if (image.isNull() && !size.isEmpty()) {
        throw std::runtime_error("Not enough memory for the window image");
    }
    if (image.isNull()) {
        return image;
    }
    image.fill(window.palette().color(window.backgroundRole()));
    // render() paints the window and then its visible children, bottom to top, each clipped to
    // its own rectangle and placed where it sits in the window. Hidden children (the pages of a
    // page control that are not active) are left out.
    window.render(&image, QPoint(), QRegion(),
                  QWidget::DrawWindowBackground | QWidget::DrawChildren);
    return image;
}

void PrintWindow(QWidget& window, platform::Printer& printer) {
    printer.SetTitle(QString::fromUtf8(kPrintJobName));
    printer.BeginDoc();
    const JobEnd end(printer);
    const QImage image = WindowImage(window);
    const QSize printSize = FitToPage(image.size(), printer.PageSize());
    // A printer makes its copies of the one page; a destination that ignores the copy count
    // (a PDF file) gets the page as many times as copies were asked for.
    const int pages = printer.MakesCopies() ? 1 : std::max(1, printer.Copies());
    for (int page = 0; page < pages; ++page) {
        if (page > 0) {
            printer.NewPage();
        }
        if (!printSize.isEmpty()) {
            printer.StretchDraw(QRect(QPoint(0, 0), printSize), image);
        }
    }
}

void PrintWithDialog(QWidget& window, platform::Printer& printer) {
    if (!printer.ExecuteDialog(&window)) {
        return;
    }
    PrintWindow(window, printer);
}

} // namespace ui
