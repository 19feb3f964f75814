/*
 * Plays print jobs into memory. ExecuteDialog takes the answers the test queued. BeginDoc opens a
 * Job that NewPage, StretchDraw and abortJob then change through jobs_.back(), and EndDoc closes
 * it. Drawing or starting a page outside BeginDoc..EndDoc throws.
 */
#include "platform/recordingprinter.h"

#include <stdexcept>

namespace platform {

bool RecordingPrinter::ExecuteDialog(QWidget* owner) {
    dialogOwners_.emplace_back(owner);
    if (answers_.empty()) {
        return false;
    }
    const DialogAnswer answer = answers_.front();
    answers_.pop_front();
    if (answer.confirm) {
        // Copies change only on a confirmed answer, so a cancelled dialog keeps the count from
        // before.
        copies_ = answer.copies;
    }
    return answer.confirm;
}

void RecordingPrinter::BeginDoc() {
    if (printing_) {
        throw std::runtime_error("Printing in progress");
    }
    Job job;
    job.documentName = title_.left(kMaxDocumentName);
    job.copies = copies_;
    jobs_.push_back(std::move(job));
    printing_ = true;
}

void RecordingPrinter::StretchDraw(const QRect& target, const QImage& image) {
    if (!printing_) {
        throw std::logic_error("StretchDraw outside a print job");
    }
    if (!drawFailure_.empty()) {
        // Clearing the member after taking the message makes the failure fire once, so later draws
        // are recorded again.
        const std::string message = std::move(drawFailure_);
        drawFailure_.clear();
        throw std::runtime_error(message);
    }
    // Each draw is tagged with the job's page count at that moment, so draws made before the first
    // NewPage are on page 1.
    jobs_.back().draws.push_back({target, image, jobs_.back().pages});
}

void RecordingPrinter::NewPage() {
    if (!printing_) {
        throw std::logic_error("NewPage outside a print job");
    }
    ++jobs_.back().pages;
}

void RecordingPrinter::EndDoc() noexcept {
    if (!printing_) {
        return;
    }
    jobs_.back().ended = true;
    printing_ = false;
}

void RecordingPrinter::abortJob() {
    if (printing_) {
        jobs_.back().aborted = true;
    }
}

} // namespace platform
