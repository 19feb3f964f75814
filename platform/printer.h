// The printer object of the application and its print dialog, behind an interface so that tests
// put a recording page device in place of a real printer and never show the modal dialog.
//
// The printer keeps the printer and device settings chosen in its dialog (the number of copies
// among them) for the rest of the run. A job is one document: BeginDoc starts it and its first
// page at once; NewPage ends a page and starts the next; EndDoc ends the page and, unless the job
// was aborted, the document.
#pragma once

#include <QRect>
#include <QSize>
#include <QString>

class QImage;
class QWidget;

namespace platform {

class Printer {
public:
    Printer() = default;
    Printer(const Printer&) = delete;
    Printer& operator=(const Printer&) = delete;
    virtual ~Printer() = default;

    // Shows the print dialog modally, owned by `owner`, on the printer's current settings.
    // Returns true when the user confirmed; the choices (printer, paper, orientation, copies)
    // are then the printer's own. A cancelled dialog changes nothing.
    virtual bool ExecuteDialog(QWidget* owner) = 0;

    // The job title: the name a job's document gets (cut to 31 characters).
    virtual QString Title() const = 0;
    virtual void SetTitle(const QString& title) = 0;
    // Copies the printer itself makes of every page it is sent.
    virtual int Copies() const = 0;
    // Whether the destination makes those copies itself (a printer does; a PDF file does not:
    // the program then sends the page that many times).
    virtual bool MakesCopies() const = 0;

    // Starts a job and its first page. Throws std::runtime_error("Printing in progress") while
    // another job runs, or when the device refuses the job.
    virtual void BeginDoc() = 0;
    // Whether a job is running.
    virtual bool Printing() const = 0;
    // Whether the running job was aborted.
    virtual bool Aborted() const = 0;
    // The printable area of the page in printer pixels; (0, 0) of the page's coordinates is its
    // top-left corner.
    virtual QSize PageSize() const = 0;
    // Stretches the whole `image` onto `target` of the page, pixels copied as they are (no
    // smoothing).
    virtual void StretchDraw(const QRect& target, const QImage& image) = 0;
    // Ends the page and starts the next one of the running job.
    virtual void NewPage() = 0;
    // Ends the page, and the document unless the job was aborted. Never throws; does nothing
    // when no job runs.
    virtual void EndDoc() noexcept = 0;
};

// The longest document name a job is given.
inline constexpr int kMaxDocumentName = 31;

} // namespace platform
