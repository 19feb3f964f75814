// The timed loop of a benchmark, which can also count the instructions of a fixed number of its
// operations: run under callgrind with instrumentation off at the start
//   valgrind --tool=callgrind --instr-atstart=no quillpar_bench --benchmark_min_time=1e-9 ...
// each loop written as `for (auto _ : Measured(state, "Name/side", count))` runs its body exactly
// `count` times with instrumentation on, and callgrind writes the instructions of those runs
// alone (nothing of the set-up before the loop) to a dump file described as "Name/side count".
// An instruction count has no cache or memory effects: it shows the algorithm's steps where wall
// time also shows the machine. Outside valgrind, or built without valgrind's headers, the loop is
// Google Benchmark's own.
#pragma once

#include <benchmark/benchmark.h>

#if __has_include(<valgrind/callgrind.h>)
#include <valgrind/callgrind.h>
#define QUILLPAR_BENCH_CALLGRIND 1
#else
#define QUILLPAR_BENCH_CALLGRIND 0
#endif

#include <optional>
#include <string>

namespace bench {

// The operations counted of each kind: enough steps to pass over many pages of an index, few
// enough for valgrind to run them all in seconds.
inline constexpr long long kCountedSteps = 2000; // Next, Prior
inline constexpr long long kCountedSeeks = 200;  // seek last, the live handicap
inline constexpr long long kCountedScreens = 20; // an open with its first screen, a grid move

class Measured {
public:
    struct End {};

    class Iterator {
    public:
        explicit Iterator(Measured& loop) : loop_(loop) {}
        benchmark::State::StateIterator::Value operator*() const { return {}; }
        Iterator& operator++() {
            if (loop_.counting_) {
                ++loop_.done_;
            } else {
                ++*loop_.inner_;
            }
            return *this;
        }
        bool operator!=(End /*end*/) const {
            if (!loop_.counting_) {
                return *loop_.inner_ != *loop_.innerEnd_;
            }
            if (loop_.done_ < loop_.count_) {
                return true;
            }
            loop_.finishCounting();
            return false;
        }

    private:
        Measured& loop_;
    };

    // `name` describes the dump, `count` the operations counted (under valgrind only).
    Measured(benchmark::State& state, std::string name, long long count)
        : state_(state), name_(std::move(name) + " " + std::to_string(count)), count_(count),
          counting_(underCallgrind()) {}

    Iterator begin() {
        inner_.emplace(state_.begin());
        return Iterator(*this);
    }
    End end() {
        innerEnd_.emplace(state_.end()); // starts Google Benchmark's timing
        if (counting_) {
#if QUILLPAR_BENCH_CALLGRIND
            CALLGRIND_START_INSTRUMENTATION;
            CALLGRIND_ZERO_STATS;
#endif
        }
        return {};
    }

    // Leaves out of both the time and the count what runs between pause() and resume().
    void pause() {
        state_.PauseTiming();
        toggleCounting();
    }
    void resume() {
        toggleCounting();
        state_.ResumeTiming();
    }

private:
    static bool underCallgrind() {
#if QUILLPAR_BENCH_CALLGRIND
        return RUNNING_ON_VALGRIND != 0;
#else
        return false;
#endif
    }
    void toggleCounting() {
        if (counting_) {
#if QUILLPAR_BENCH_CALLGRIND
            CALLGRIND_TOGGLE_COLLECT;
#endif
        }
    }
    void finishCounting() {
#if QUILLPAR_BENCH_CALLGRIND
        CALLGRIND_DUMP_STATS_AT(name_.c_str());
        CALLGRIND_STOP_INSTRUMENTATION;
#endif
        // Google Benchmark's own iterations (one, with a tiny minimum time) end without work.
        while (*inner_ != *innerEnd_) {
            ++*inner_;
        }
    }

    benchmark::State& state_;
    std::string name_;
    long long count_;
    bool counting_;
    long long done_ = 0;
    std::optional<benchmark::State::StateIterator> inner_;
    std::optional<benchmark::State::StateIterator> innerEnd_;
};

} // namespace bench
