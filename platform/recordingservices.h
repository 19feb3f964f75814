// A stand-in for the desktop services in tests: every message box is recorded instead of shown
// and answered with the next button a test queued (OK when none is queued); documents opened
// are recorded, never opened; the printer is a RecordingPrinter. The working
// directory is the real one unless a test sets an answer of its own.
#pragma once

#include "platform/recordingprinter.h"
#include "platform/services.h"

#include <QPointer>
#include <QWidget>

#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace platform {

class RecordingServices : public Services {
public:
    struct ShellExecuteCall {
        QPointer<QWidget> owner;
        bool hadOwner = false;
        bool hadOperation = false;
        std::string operation;
        std::string file;
        bool hadParameters = false;
        bool hadDirectory = false;
        int showCommand = 0;
    };

    struct MessageBoxCall {
        QPointer<QWidget> owner;
        bool hadOwner = false;
        std::string text;
        std::string caption;
        unsigned style = 0;
    };

    struct HelpCall {
        QPointer<QWidget> owner;
        std::string file;
        unsigned command = 0;
        unsigned long data = 0;
    };

    struct SaveFileCall {
        QPointer<QWidget> owner;
        QString caption;
        QString name;
        QString filters;
    };

    // What GetCurrentDirectoryA reports in place of the real directory.
    struct DirectoryAnswer {
        std::string path;        // copied when it fits
        bool unreadable = false; // report failure (0)
    };

    std::uint32_t GetCurrentDirectoryA(std::uint32_t bufferLength, char* buffer) override;
    int MessageBoxA(QWidget* owner, const char* text, const char* caption, unsigned style) override;
    void MessageBeep() override { ++beeps_; }
    int ShellExecute(QWidget* owner, const char* operation, const char* file,
                     const char* parameters, const char* directory, int showCommand) override;
    Printer& printer() override { return printer_; }
    bool WinHelp(QWidget* owner, const char* file, unsigned command, unsigned long data) override {
        helpCalls_.push_back({owner, file != nullptr ? file : "", command, data});
        return helpFound_;
    }
    // The file dialog answers the next queued name; with none queued it is cancelled.
    QString GetSaveFileName(QWidget* owner, const QString& caption, const QString& name,
                            const QString& filters) override {
        saveFileCalls_.push_back({owner, caption, name, filters});
        if (saveFileAnswers_.empty()) {
            return {};
        }
        QString answer = saveFileAnswers_.front();
        saveFileAnswers_.pop_front();
        return answer;
    }
    void answerNextSaveFile(const QString& path) { saveFileAnswers_.push_back(path); }
    const std::vector<SaveFileCall>& saveFileCalls() const { return saveFileCalls_; }
    // Whether WinHelp finds its help file (true unless a test says otherwise).
    void setHelpFound(bool found) { helpFound_ = found; }
    const std::vector<HelpCall>& helpCalls() const { return helpCalls_; }

    // Queues the answer of the next message box.
    void answerNextBox(int button) { answers_.push_back(button); }
    // Called while each box is "up", before it answers (to look at the application's state).
    void onMessageBox(std::function<void(const MessageBoxCall&)> hook) { hook_ = std::move(hook); }
    void setDirectoryAnswer(DirectoryAnswer answer) { directory_ = std::move(answer); }

    const std::vector<MessageBoxCall>& messageBoxes() const { return boxes_; }
    const std::vector<std::uint32_t>& directoryRequests() const { return directoryRequests_; }
    int beeps() const { return beeps_; }
    const std::vector<ShellExecuteCall>& shellExecutes() const { return shellExecutes_; }
    RecordingPrinter& recordingPrinter() { return printer_; }

private:
    SystemCoreServices core_;
    std::vector<MessageBoxCall> boxes_;
    std::deque<int> answers_;
    std::function<void(const MessageBoxCall&)> hook_;
    std::optional<DirectoryAnswer> directory_;
    std::vector<std::uint32_t> directoryRequests_;
    int beeps_ = 0;
    std::vector<ShellExecuteCall> shellExecutes_;
    RecordingPrinter printer_;
    std::vector<HelpCall> helpCalls_;
    bool helpFound_ = true;
    std::deque<QString> saveFileAnswers_;
    std::vector<SaveFileCall> saveFileCalls_;
};

} // namespace platform
