// A golfer's handicap history: every round of his, oldest first, each with its differentials and
// the figure a calculation command gives when that round is the one selected. One query reads the
// whole history; a sliding window over the 20 newest rounds, kept in order of value, then gives
// the figure at each round without reading anything again.
#pragma once

#include "datactl/fieldvalue.h"
#include "handicap/handicap.h"

#include <QString>

#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <set>
#include <utility>
#include <vector>

namespace datactl {
class TQuery;
} // namespace datactl

namespace handicap {

// One round of a history.
struct HistoryRound {
    datactl::Date date;
    std::int32_t course = 0;
    QString courseName;
    std::optional<std::int32_t> score; // nothing for a round without a score
    double plainDifferential = 0;      // score minus course rating (an empty value reads as 0)
    double slopeDifferential = 0;      // the same times 113, divided by the course's slope
    double figure = 0;                 // the figure as of this round
    bool counted = false;              // counts towards the figure as of the newest round
};

// The figures of a run of rounds, one round at a time in date order: the newest
// kMaxDifferentials differentials, kept both in the order they came and in order of value, so
// that each new round costs a logarithmic insert and removal and a walk over the lowest counted.
class SlidingFigure {
public:
    SlidingFigure(Selection selection, double factor) : selection_(selection), factor_(factor) {}

    // Takes the differential of the next round and answers the figure as of that round: the
    // figure `reduce` gives for the (up to) kMaxDifferentials newest differentials so far.
    double add(double differential);
    // The rounds (numbered from 0 in the order added) whose differentials count now.
    std::vector<std::size_t> counted() const;

private:
    // How many of the held differentials count.
    std::size_t countedNow() const;

    Selection selection_;
    double factor_;
    std::size_t added_ = 0;
    std::deque<std::pair<double, std::size_t>> newest_; // in the order added
    std::set<std::pair<double, std::size_t>> byValue_;  // the same, lowest first
};

// The history query as one line: both differentials, the date, the course, its name and the score
// of each of the golfer's rounds whose course exists, oldest first. Nothing when the golfer id text
// is not a plain integer text, so that no other text ever reaches the SQL.
std::optional<QString> historyQueryText(const QString& golferIdText);

// Runs the history query on `query` (closed first, left closed) and answers the golfer's rounds,
// oldest first, with the figure of the computation `parameters` names as of each round (with its
// cut-off on that round) and the rounds that count as of the newest. Nothing, having run nothing,
// when the golfer id text is empty or not a plain integer text. Engine errors propagate as
// exceptions.
std::optional<std::vector<HistoryRound>>
readHistory(datactl::TQuery& query, const QString& golferIdText, const Parameters& parameters);

// Fills in the figures and the counted rounds of `rounds` (oldest first) for `parameters`.
void computeFigures(std::vector<HistoryRound>& rounds, const Parameters& parameters);

} // namespace handicap
