#include "bench/startup_probe.h"

#include <QEvent>
#include <QTimer>
#include <QWidget>

#include <cstdio>
#include <ctime>

namespace bench {

FirstPaintProbe::FirstPaintProbe(std::function<QWidget*()> window, std::function<void()> onPainted)
    : window_(std::move(window)), onPainted_(std::move(onPainted)) {}

bool FirstPaintProbe::eventFilter(QObject* watched, QEvent* event) {
    if (!done_ && event->type() == QEvent::Paint && watched == window_()) {
        done_ = true;
        timespec now{};
        clock_gettime(CLOCK_REALTIME, &now);
        std::printf("first-paint %lld\n",
                    static_cast<long long>(now.tv_sec) * 1000000000LL + now.tv_nsec);
        std::fflush(stdout);
        // After this paint has been handled.
        QTimer::singleShot(0, [this] { onPainted_(); });
    }
    return false;
}

} // namespace bench
