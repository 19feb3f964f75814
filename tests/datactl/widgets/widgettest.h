// What the widget tests share: the recording application, a shown and active top-level window
// to put widgets in, and the main window's views over a book of their own.
#pragma once

#include "platform/recordingapplication.h"
#include "tests/datactl/world.h"
#include "ui/views.h"

#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

#include <memory>

namespace widgettest {

using ui::CourseViews;
using ui::MainViews;

inline platform::RecordingApplication& app() {
    return *platform::recordingApplication();
}

inline datactl::FieldValue i32(int v) {
    return datactl::FieldValue(std::int32_t{v});
}

// A top-level window, shown and active, so that focus changes happen as on a desktop.
class Window {
public:
    Window() : widget_(std::make_unique<QWidget>()) { widget_->resize(400, 300); }
    ~Window() { widget_.reset(); }
    QWidget* get() const { return widget_.get(); }
    void show() {
        widget_->show();
        widget_->activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(widget_.get()));
    }

private:
    std::unique_ptr<QWidget> widget_;
};

class WidgetTest : public ::testing::Test {
protected:
    WidgetTest()
        : beeps0_(app().recorder().beeps()), boxes0_(app().recorder().messageBoxes().size()) {
        app().clearErrors();
    }
    // Beeps and message boxes since the test began.
    int beeps() const { return app().recorder().beeps() - beeps0_; }
    std::vector<platform::RecordingServices::MessageBoxCall> boxes() const {
        const auto& all = app().recorder().messageBoxes();
        return {all.begin() + static_cast<std::ptrdiff_t>(boxes0_), all.end()};
    }
    const std::vector<std::string>& errors() const { return app().errors(); }

    datactltest::World world;

private:
    int beeps0_;
    std::size_t boxes0_;
};

} // namespace widgettest
