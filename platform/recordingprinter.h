// A page device for tests: the dialog answers as the test queued, and every job is recorded with
// the images drawn on its page, at the place they were stretched to. No real printer or modal
// dialog is involved.
#pragma once

#include "platform/printer.h"

#include <QImage>
#include <QPointer>
#include <QWidget>

#include <deque>
#include <string>
#include <vector>

namespace platform {

class RecordingPrinter : public Printer {
public:
    // How the next dialog is closed; with nothing queued a dialog is cancelled.
    struct DialogAnswer {
        bool confirm = true;
        int copies = 1;
    };
    struct Draw {
        QRect target;
        QImage image;
        int page = 1; // the page of the job it was drawn on, from 1
    };
    struct Job {
        QString documentName;
        int copies = 1;
        // Pages sent: BeginDoc starts the first, each NewPage one more.
        int pages = 1;
        std::vector<Draw> draws;
        bool ended = false;
        bool aborted = false;
    };

    bool ExecuteDialog(QWidget* owner) override;
    QString Title() const override { return title_; }
    void SetTitle(const QString& title) override { title_ = title; }
    int Copies() const override { return copies_; }
    bool MakesCopies() const override { return makesCopies_; }
    void BeginDoc() override;
    bool Printing() const override { return printing_; }
    bool Aborted() const override { return printing_ && jobs_.back().aborted; }
    QSize PageSize() const override { return pageSize_; }
    void StretchDraw(const QRect& target, const QImage& image) override;
    void NewPage() override;
    void EndDoc() noexcept override;

    void answerNextDialog(DialogAnswer answer) { answers_.push_back(answer); }
    void setPageSize(QSize size) { pageSize_ = size; }
    // A destination that ignores the copy count (a PDF file) instead of a printer.
    void setMakesCopies(bool makes) { makesCopies_ = makes; }
    // The next StretchDraw throws std::runtime_error(message) instead of drawing.
    void failNextDraw(std::string message) { drawFailure_ = std::move(message); }
    // Marks the running job aborted, as a user cancelling it in the print queue would.
    void abortJob();

    // The owner of each dialog shown, in order.
    const std::vector<QPointer<QWidget>>& dialogOwners() const { return dialogOwners_; }
    const std::vector<Job>& jobs() const { return jobs_; }

private:
    std::deque<DialogAnswer> answers_;
    std::vector<QPointer<QWidget>> dialogOwners_;
    std::vector<Job> jobs_;
    QString title_;
    QSize pageSize_{4800, 6600};
    int copies_ = 1;
    bool makesCopies_ = true;
    bool printing_ = false;
    std::string drawFailure_;
};

} // namespace platform
