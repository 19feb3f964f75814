/*
 * Builds a timeline of the start, but only when QUILLPAR_STARTUP_TRACE is set; otherwise each call
 * does nothing. Each stamp holds this thread's wall clock, processor time, page faults and context
 * switches. Stamps come from explicit stamp calls, from a phase armed for the next event, and from
 * the first paint of each window the filter sees. print writes them out at the end.
 */
#include "bench/startup_trace.h"

#include <QEvent>
#include <QWidget>

#include <sys/resource.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>

namespace bench {
namespace {

long long nanoseconds(clockid_t clock) {
    timespec now{};
    clock_gettime(clock, &now);
    return static_cast<long long>(now.tv_sec) * 1000000000LL + now.tv_nsec;
}

} // namespace

StartupTrace::StartupTrace() : enabled_(std::getenv("QUILLPAR_STARTUP_TRACE") != nullptr) {
    if (enabled_) {
        stamps_.reserve(32);
    }
}

void StartupTrace::record(const QString& phase) {
    Stamp stamp;
    stamp.phase = phase;
    stamp.wall = nanoseconds(CLOCK_REALTIME);
    stamp.cpu = nanoseconds(CLOCK_THREAD_CPUTIME_ID);
    rusage usage{};
    getrusage(RUSAGE_THREAD, &usage);
    // Minor and major faults are summed into one count.
    stamp.faults = usage.ru_minflt + usage.ru_majflt;
    // Voluntary switches count the thread's waits, involuntary ones its preemptions.
    stamp.waits = usage.ru_nvcsw;
    stamp.preempted = usage.ru_nivcsw;
    stamps_.push_back(std::move(stamp));
}

void StartupTrace::stamp(const char* phase) {
    if (enabled_) {
        record(QString::fromLatin1(phase));
    }
}

void StartupTrace::armNextEvent(const char* phase) {
    if (enabled_) {
        nextEvent_ = phase;
    }
}

bool StartupTrace::eventFilter(QObject* watched, QEvent* event) {
    if (!enabled_) {
        return false;
    }
    // An armed phase is stamped once, at whatever event of any object comes next, then cleared.
    if (nextEvent_ != nullptr) {
        record(QString::fromLatin1(nextEvent_));
        nextEvent_ = nullptr;
    }
    if (event->type() == QEvent::Paint && watched->isWidgetType()) {
        const QWidget* window = static_cast<QWidget*>(watched)->window();
        // Only a window's first paint is stamped; its children's paints and later repaints are
        // skipped.
        if (!paintedWindows_.contains(window)) {
            paintedWindows_.insert(window);
            const QString name = window->objectName().isEmpty()
                                     ? QString::fromLatin1(window->metaObject()->className())
                                     : window->objectName();
            record(QStringLiteral("paint:") + name);
        }
    }
    // Never consumes the event, so the traced program runs unchanged.
    return false;
}

void StartupTrace::print() const {
    for (const Stamp& stamp : stamps_) {
        std::printf("phase %s %lld %lld %ld %ld %ld\n", stamp.phase.toLatin1().constData(),
                    stamp.wall, stamp.cpu, stamp.faults, stamp.waits, stamp.preempted);
    }
    std::fflush(stdout);
}

} // namespace bench
