// The first paint of a window, told to the startup benchmark: the wall clock (CLOCK_REALTIME, in
// nanoseconds) of the first paint event that reaches `window`, printed on standard output as
// "first-paint <ns>", after which `onPainted` runs once.
#pragma once

#include <QObject>

#include <functional>

class QWidget;

namespace bench {

class FirstPaintProbe : public QObject {
public:
    explicit FirstPaintProbe(std::function<QWidget*()> window, std::function<void()> onPainted);
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    std::function<QWidget*()> window_;
    std::function<void()> onPainted_;
    bool done_ = false;
};

} // namespace bench
