// The first paint of a window, told to the startup benchmark: the wall clock (CLOCK_REALTIME, in
// nanoseconds) at which the window and every visible child of it have had their first paint
// event handled, and the processor time the process had used by then (all its threads), printed
// on standard output as "first-paint <ns> <processor ns>", after which `onPainted` runs
// once. A child counts when it is shown and some of it can be seen (a child hidden under its
// siblings or of no size is never painted); windows of their own (boxes, menus) do not.
#pragma once

#include <QObject>
#include <QSet>

#include <functional>

class QWidget;

namespace bench {

class FirstPaintProbe : public QObject {
public:
    explicit FirstPaintProbe(std::function<QWidget*()> window, std::function<void()> onPainted);
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    bool everyChildPainted(QWidget* window) const;

    std::function<QWidget*()> window_;
    std::function<void()> onPainted_;
    QSet<const QObject*> painted_;
    bool done_ = false;
    bool checkPending_ = false;
};

} // namespace bench
