// The common core of every handicap figure: the differential query on the window's query
// component, gathering at most 20 score differentials from its answer, reducing them to one figure
// cut down to tenths, and the figure's text.
#pragma once

#include "datactl/formatsettings.h"

#include <QString>

#include <optional>
#include <vector>

namespace datactl {
class TDataSet;
class TQuery;
} // namespace datactl

namespace handicap {

// How the engine computes a round's score differential inside the query.
enum class Formula {
    Plain,        // score minus course rating
    SlopeAdjusted // (score minus course rating) times 113, divided by the course's slope
};

// Which of the gathered differentials count.
enum class Selection {
    AllGathered,  // every one of them
    LowestByTable // the lowest N, N from countedDifferentials()
};

// At most this many differentials are gathered, the newest first.
inline constexpr int kMaxDifferentials = 20;

// The differential list of one computation: in the order gathered (newest round first), never
// more than kMaxDifferentials values. Each computation makes its own and lets it go at its end.
using DifferentialList = std::vector<double>;

// Whether `text` may stand for a golfer number in the query: an optional minus sign followed by
// one or more ASCII decimal digits, nothing else (what an integer field shows).
bool isGolferIdText(const QString& text);

// The differential query as one line: the formula's head, then the join of RESULTS and COURSE
// for the golfer, newest round first. The golfer id text goes in as it stands; nothing when it is
// not a plain integer text, so that no other text ever reaches the SQL.
std::optional<QString> differentialQueryText(Formula formula, const QString& golferIdText);

// The lowest-differentials table: how many of the lowest of `gathered` differentials count.
// 0 below 4; gathered div 2 - 1 from 4 to 17; gathered - 10 from 18 on.
int countedDifferentials(int gathered);

// Closes `query`, sets its SQL text to the differential query and opens it. Returns false, and
// leaves the query untouched, when the golfer id text is not a plain integer text. Engine errors
// propagate as exceptions.
bool openDifferentialQuery(datactl::TQuery& query, Formula formula, const QString& golferIdText);

// Reads the open differential query from its current row: column 0 of each row (an empty value
// reads as 0) until kMaxDifferentials are gathered or the answer ends. With `cutOffRounds`, only
// rows dated on or before the date of that dataset's current record (its field "RESULTDATE") are
// gathered; the others are passed over and do not count. A current record without a date raises
// EVariantError "Invalid variant type conversion" once the first row is examined. The query is
// left where reading stopped.
DifferentialList gather(datactl::TQuery& query, const datactl::TDataSet* cutOffRounds);

// The figure of a list: the mean of the counted lowest differentials (0 when none count), times
// `factor` (1 or 0.96) and 10 in extended precision, cut down to a whole number and divided by 10
// again, so a whole number of tenths rounded towards minus infinity.
double reduce(DifferentialList list, Selection selection, double factor);

// The figure of `counted` differentials whose sum (added from the lowest one by one) is `sum`:
// the mean (the sum itself when none count), times `factor` and 10 in extended precision, cut
// down to a whole number and divided by 10 again.
double figureOf(double sum, int counted, double factor);

// The figure in the general number format: at most 15 significant digits, no trailing zeros, no
// thousands separator, the settings' decimal separator (9.4, 12, 0, -1.3).
QString figureText(double figure, const datactl::FormatSettings& settings);

} // namespace handicap
