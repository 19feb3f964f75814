#include "bench/startup_probe.h"

#include <QEvent>
#include <QTimer>
#include <QWidget>

#include <cstdio>
#include <ctime>

#if __has_include(<valgrind/callgrind.h>)
#include <valgrind/callgrind.h>
#define QUILLPAR_STARTUP_CALLGRIND 1
#else
#define QUILLPAR_STARTUP_CALLGRIND 0
#endif

namespace bench {

FirstPaintProbe::FirstPaintProbe(std::function<QWidget*()> window, std::function<void()> onPainted)
    : window_(std::move(window)), onPainted_(std::move(onPainted)) {}

bool FirstPaintProbe::everyChildPainted(QWidget* window) const {
    if (!painted_.contains(window)) {
        return false;
    }
    const auto children = window->findChildren<QWidget*>();
    for (const QWidget* child : children) {
        if (child->isVisible() && child->window() == window && !child->visibleRegion().isEmpty() &&
            !painted_.contains(child)) {
            return false;
        }
    }
    return true;
}

bool FirstPaintProbe::eventFilter(QObject* watched, QEvent* event) {
    if (done_ || event->type() != QEvent::Paint || !watched->isWidgetType()) {
        return false;
    }
    QWidget* window = window_();
    const auto* widget = static_cast<const QWidget*>(watched);
    if (window == nullptr || widget->window() != window) {
        return false;
    }
    painted_.insert(widget);
    if (!checkPending_) {
        // Looked at once the paint pass this event belongs to is over (with its flush to the
        // screen), not at each widget's paint: the look itself costs a walk over the children.
        checkPending_ = true;
        QTimer::singleShot(0, [this] {
            checkPending_ = false;
            QWidget* shown = window_();
            if (done_ || shown == nullptr || !everyChildPainted(shown)) {
                return;
            }
            done_ = true;
#if QUILLPAR_STARTUP_CALLGRIND
            // Under callgrind the count ends here: what follows is the way out.
            CALLGRIND_DUMP_STATS_AT("first-paint");
            CALLGRIND_STOP_INSTRUMENTATION;
#endif
            timespec now{};
            clock_gettime(CLOCK_REALTIME, &now);
            timespec used{};
            clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &used);
            std::printf("first-paint %lld %lld\n",
                        static_cast<long long>(now.tv_sec) * 1000000000LL + now.tv_nsec,
                        static_cast<long long>(used.tv_sec) * 1000000000LL + used.tv_nsec);
            std::fflush(stdout);
            onPainted_();
        });
    }
    return false;
}

} // namespace bench
