/*
 * Reads a golfer's whole history in one query and gives the running figure at every round.
 * readHistory runs the history SQL, copies each row into a HistoryRound and closes the query.
 * computeFigures then feeds each round's chosen differential, oldest first, to SlidingFigure and
 * stores the figure after each add. At the end it marks the rounds that the last window counts.
 * SlidingFigure holds the same entries in a deque by arrival and in a set by value, so the oldest
 * entry can be dropped and the lowest entries walked in order.
 */
#include "handicap/history.h"

#include "datactl/query.h"

#include <utility>

namespace handicap {
namespace {

// Both differentials are selected, so either formula can be applied later without querying again;
// the column order matches the Column enum.
constexpr const char* kHistoryHead =
    "SELECT (SCORE-COURSE.RATING), (SCORE-COURSE.RATING)*113/COURSE.SLOPE, RESULTDATE, "
    "RESULTS.COURSE, COURSE.NAME, SCORE ";
constexpr const char* kHistoryFrom = "FROM RESULTS, COURSE WHERE COURSE.ID = RESULTS.COURSE ";
constexpr const char* kHistoryGolfer = "AND GOLFER = ";
// The leading space separates this clause from the golfer id, which is appended right before it.
constexpr const char* kHistoryOrder = " ORDER BY RESULTDATE";

// The answer's columns, by position.
enum Column { kPlain, kSlope, kDate, kCourse, kCourseName, kScore };

} // namespace

double SlidingFigure::add(double differential) {
    // Pairing the value with its arrival number keeps equal differentials distinct in the set. It
    // also lets erase remove exactly the entry that leaves the deque.
    const std::pair<double, std::size_t> entry{differential, added_++};
    newest_.push_back(entry);
    byValue_.insert(entry);
    // Beyond kMaxDifferentials the oldest entry leaves both containers; at the 21st add, entry 0
    // goes and entries 1 to 20 remain.
    if (newest_.size() > static_cast<std::size_t>(kMaxDifferentials)) {
        byValue_.erase(newest_.front());
        newest_.pop_front();
    }
    // The lowest counted, added from the lowest one by one, as the reduction of a sorted list.
    const std::size_t counted = countedNow();
    double sum = 0;
    // The set walks lowest first, so the sum builds in the same order as reduce's sort-then-add,
    // giving the same rounded sum.
    auto it = byValue_.begin();
    for (std::size_t i = 0; i < counted; ++i, ++it) {
        sum += it->first;
    }
    return figureOf(sum, static_cast<int>(counted), factor_);
}

std::size_t SlidingFigure::countedNow() const {
    const int held = static_cast<int>(newest_.size());
    // With 10 held, 10/2-1 = 4 count; with 20 held, 20-10 = 10 count.
    return static_cast<std::size_t>(
        selection_ == Selection::AllGathered ? held : countedDifferentials(held));
}

std::vector<std::size_t> SlidingFigure::counted() const {
    std::vector<std::size_t> rounds;
    const std::size_t counted = countedNow();
    // These are the arrival numbers of the lowest counted entries; after 25 adds they all fall in
    // 5..24.
    auto it = byValue_.begin();
    for (std::size_t i = 0; i < counted; ++i, ++it) {
        rounds.push_back(it->second);
    }
    return rounds;
}

std::optional<QString> historyQueryText(const QString& golferIdText) {
    if (!isGolferIdText(golferIdText)) {
        return std::nullopt;
    }
    return QLatin1String(kHistoryHead) + QLatin1String(kHistoryFrom) +
           QLatin1String(kHistoryGolfer) + golferIdText + QLatin1String(kHistoryOrder);
}

void computeFigures(std::vector<HistoryRound>& rounds, const Parameters& parameters) {
    SlidingFigure sliding(parameters.selection, parameters.factor);
    for (HistoryRound& round : rounds) {
        round.figure = sliding.add(parameters.formula == Formula::Plain ? round.plainDifferential
                                                                        : round.slopeDifferential);
        round.counted = false;
    }
    // Arrival numbers equal positions in `rounds`, because each round was added exactly once, in
    // order.
    for (std::size_t index : sliding.counted()) {
        rounds[index].counted = true;
    }
}

std::optional<std::vector<HistoryRound>>
readHistory(datactl::TQuery& query, const QString& golferIdText, const Parameters& parameters) {
    const std::optional<QString> text = historyQueryText(golferIdText);
    if (!text) {
        return std::nullopt;
    }
    query.Close();
    query.SetSQL(*text);
    query.Open();
    std::vector<HistoryRound> rounds;
    // The answer is read once, front to back, and let go at once, so that no read outlives the
    // action; when reading fails the query is let go too, and the failure travels on.
    struct CloseOnFailure {
        datactl::TQuery& query;
        bool read = false;
        // On unwinding, read is still false, so the query is closed. A failing close is swallowed,
        // because a throw from a destructor during unwinding would terminate.
        ~CloseOnFailure() {
            if (!read) {
                try {
                    query.Close();
                } catch (...) {
                    // The failure that stopped the reading is the one the user is told of.
                }
            }
        }
    } closeOnFailure{query};
    // Field references are taken only when there is a row to read.
    if (!query.Eof()) {
        const datactl::TField& plain = *query.Field(kPlain);
        const datactl::TField& slope = *query.Field(kSlope);
        const datactl::TField& date = *query.Field(kDate);
        const datactl::TField& course = *query.Field(kCourse);
        const datactl::TField& courseName = *query.Field(kCourseName);
        const datactl::TField& score = *query.Field(kScore);
        for (; !query.Eof(); query.Next()) {
            HistoryRound round;
            round.date = date.AsDate();
            round.course = course.AsInteger();
            round.courseName = courseName.Text();
            // A null score leaves the optional empty instead of reading as a number.
            if (!score.IsNull()) {
                round.score = score.AsInteger();
            }
            round.plainDifferential = plain.AsFloat();
            round.slopeDifferential = slope.AsFloat();
            rounds.push_back(std::move(round));
        }
    }
    // This is set before the explicit Close, so that if Close throws, the destructor does not try
    // to close again.
    closeOnFailure.read = true;
    query.Close();
    computeFigures(rounds, parameters);
    return rounds;
}

} // namespace handicap
