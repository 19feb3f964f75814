#include "platform/qtprinter.h"

#include <QImage>
#include <QPrintDialog>

#include <stdexcept>

namespace platform {
namespace {

// Qt's print dialog on this desktop shows its page range (and the page set, odd or even pages)
// again each time it is shown, so that the print server can pick the pages, even when the
// program offers no range. A job here is a single page: the whole group goes once the dialog
// is up.
class OnePagePrintDialog : public QPrintDialog {
public:
    using QPrintDialog::QPrintDialog;

    void setVisible(bool visible) override {
        QPrintDialog::setVisible(visible);
        if (visible) {
            if (auto* range = findChild<QWidget*>(QStringLiteral("gbPrintRange"))) {
                range->hide();
            }
        }
    }
};

} // namespace

QtPrinter::QtPrinter() : printer_(QPrinter::HighResolution) {
    printer_.setCollateCopies(false);
}

QtPrinter::~QtPrinter() {
    EndDoc();
}

std::unique_ptr<QPrintDialog> QtPrinter::makeDialog(QWidget* owner) {
    auto dialog = std::make_unique<OnePagePrintDialog>(&printer_, owner);
    // The file destination stays: on a desktop without printers it is the only one. Paper and
    // orientation stay choosable; everything else is off.
    dialog->setOptions(QAbstractPrintDialog::PrintToFile | QAbstractPrintDialog::PrintShowPageSize);
    dialog->setPrintRange(QAbstractPrintDialog::AllPages);
    return dialog;
}

bool QtPrinter::ExecuteDialog(QWidget* owner) {
    const std::unique_ptr<QPrintDialog> dialog = makeDialog(owner);
    // The dialog writes the choices into printer_ only when it is accepted.
    return dialog->exec() == QDialog::Accepted;
}

int QtPrinter::Copies() const {
    return printer_.copyCount();
}

bool QtPrinter::MakesCopies() const {
    // Qt's PDF writer leaves the copy count out of the file; a printer's queue makes the copies.
    return printer_.outputFormat() == QPrinter::NativeFormat && printer_.supportsMultipleCopies();
}

void QtPrinter::BeginDoc() {
    if (painter_ != nullptr) {
        throw std::runtime_error("Printing in progress");
    }
    printer_.setDocName(title_.left(kMaxDocumentName));
    printer_.setFromTo(0, 0);
    auto painter = std::make_unique<QPainter>();
    if (!painter->begin(&printer_)) {
        throw std::runtime_error("The printer did not accept the print job");
    }
    painter_ = std::move(painter);
}

bool QtPrinter::Aborted() const {
    return printer_.printerState() == QPrinter::Aborted;
}

QSize QtPrinter::PageSize() const {
    // A painter on the printer draws in the printable area, so the device's own size is it.
    return {printer_.width(), printer_.height()};
}

void QtPrinter::StretchDraw(const QRect& target, const QImage& image) {
    if (painter_ == nullptr) {
        throw std::logic_error("StretchDraw outside a print job");
    }
    painter_->setRenderHint(QPainter::SmoothPixmapTransform, false);
    painter_->drawImage(target, image);
}

void QtPrinter::NewPage() {
    if (painter_ == nullptr) {
        throw std::logic_error("NewPage outside a print job");
    }
    if (!printer_.newPage()) {
        throw std::runtime_error("The printer did not accept a new page");
    }
}

void QtPrinter::EndDoc() noexcept {
    if (painter_ == nullptr) {
        return;
    }
    // Ending the painter ends the page and sends the document; an aborted job is dropped by the
    // device itself.
    painter_->end();
    painter_.reset();
}

} // namespace platform
