// The printer of this desktop: Qt's printer (the CUPS printers and a PDF file destination) and
// Qt's print dialog.
#pragma once

#include "platform/printer.h"

#include <QPainter>
#include <QPrinter>

#include <memory>

class QPrintDialog;

namespace platform {

class QtPrinter : public Printer {
public:
    // A printer at its device's full resolution, on the system's default printer (or a PDF file
    // when the system has none).
    QtPrinter();
    ~QtPrinter() override;

    bool ExecuteDialog(QWidget* owner) override;
    QString Title() const override { return title_; }
    void SetTitle(const QString& title) override { title_ = title; }
    int Copies() const override;
    bool MakesCopies() const override;
    void BeginDoc() override;
    bool Printing() const override { return painter_ != nullptr; }
    bool Aborted() const override;
    QSize PageSize() const override;
    void StretchDraw(const QRect& target, const QImage& image) override;
    void NewPage() override;
    void EndDoc() noexcept override;

    // The device itself, for settings the dialog would otherwise make (tests print to a file).
    QPrinter& device() { return printer_; }

    // The dialog ExecuteDialog runs, set up but not shown: the destination (a printer or a PDF
    // file), paper, orientation and copies; no page range, no selection, no collation.
    std::unique_ptr<QPrintDialog> makeDialog(QWidget* owner);

private:
    QPrinter printer_;
    QString title_;
    std::unique_ptr<QPainter> painter_;
};

} // namespace platform
