/*
 * Answers the platform calls from answers the test queued, and logs every call with its arguments.
 * Owners are held in QPointer, which turns null when the widget is destroyed, so hadOwner keeps
 * whether one was passed at all. Null strings are logged as "" beside had-flags where the
 * difference matters.
 */
#include "platform/recordingservices.h"

#include <cstring>

namespace platform {

std::uint32_t RecordingServices::GetCurrentDirectoryA(std::uint32_t bufferLength, char* buffer) {
    // Logged even when the real directory answers.
    directoryRequests_.push_back(bufferLength);
    if (!directory_) {
        return core_.GetCurrentDirectoryA(bufferLength, buffer);
    }
    if (directory_->unreadable) {
        return 0;
    }
    const auto length = static_cast<std::uint32_t>(directory_->path.size());
    // With no buffer or too small a one, the size needed including the terminator is returned. For
    // example, the path "/tmp" (4) with bufferLength 4 returns 5, while bufferLength 5 copies it
    // and returns 4.
    if (buffer == nullptr || bufferLength <= length) {
        return length + 1;
    }
    std::memcpy(buffer, directory_->path.c_str(), directory_->path.size() + 1);
    return length;
}

int RecordingServices::MessageBoxA(QWidget* owner, const char* text, const char* caption,
                                   unsigned style) {
    MessageBoxCall call;
    call.owner = owner;
    call.hadOwner = owner != nullptr;
    call.text = text != nullptr ? text : "";
    call.caption = caption != nullptr ? caption : "";
    call.style = style;
    boxes_.push_back(call);
    if (hook_) {
        // The hook sees the call already listed in messageBoxes(), before the queued answer is
        // taken.
        hook_(boxes_.back());
    }
    if (answers_.empty()) {
        return IDOK;
    }
    const int answer = answers_.front();
    answers_.pop_front();
    return answer;
}

int RecordingServices::ShellExecute(QWidget* owner, const char* operation, const char* file,
                                    const char* parameters, const char* directory,
                                    int showCommand) {
    ShellExecuteCall call;
    call.owner = owner;
    call.hadOwner = owner != nullptr;
    call.hadOperation = operation != nullptr;
    call.operation = operation != nullptr ? operation : "";
    call.file = file != nullptr ? file : "";
    call.hadParameters = parameters != nullptr;
    call.hadDirectory = directory != nullptr;
    call.showCommand = showCommand;
    shellExecutes_.push_back(call);
    constexpr int kTaken = 42;
    // Any value above 32 counts as taken under the Services contract; nothing is opened.
    return kTaken;
}

} // namespace platform
