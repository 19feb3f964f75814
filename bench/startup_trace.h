// A timeline of a start, for the startup benchmark's --trace runs: with QUILLPAR_STARTUP_TRACE set
// in the environment, each stamp records the wall clock (CLOCK_REALTIME, ns), the main thread's
// processor time (ns), and the main thread's minor page faults and context switches (voluntary:
// it waited; involuntary: it was preempted) so far. print() writes one line a stamp,
// "phase <name> <wall ns> <thread cpu ns> <faults> <waits> <preempted>", which startup.sh turns
// into medians over its runs. Without the variable every call does nothing.
//
// As an application event filter it also stamps, once each, the first event after stamp() asks
// for one (armNextEvent), and the first paint event of each window (top-level widget) by its
// object name, or its class name when it has none.
#pragma once

#include <QObject>
#include <QSet>
#include <QString>

#include <vector>

namespace bench {

class StartupTrace : public QObject {
public:
    StartupTrace();
    bool enabled() const { return enabled_; }
    void stamp(const char* phase);
    // The next event any object receives is stamped as `phase`.
    void armNextEvent(const char* phase);
    bool eventFilter(QObject* watched, QEvent* event) override;
    void print() const;

private:
    struct Stamp {
        QString phase;
        long long wall = 0;
        long long cpu = 0;
        long faults = 0;
        long waits = 0;
        long preempted = 0;
    };
    void record(const QString& phase);

    bool enabled_ = false;
    const char* nextEvent_ = nullptr;
    QSet<const QObject*> paintedWindows_;
    std::vector<Stamp> stamps_;
};

} // namespace bench
