// The four handicap computations of the main window: the live display of the current golfer's
// handicap and the three commands of the results grid's pop-up menu. Each reads the golfer id
// text, runs the differential query on the window's query component, reduces the answer and
// writes the figure's text into the window's handicap box.
//
// The window holds one `Handicap` over its `Query1`, its results view `Table3` and its box
// `Edit1`, and calls it from its handlers with the text its golfer id box `DBEdit5` shows:
//   DataSource2DataChange -> Button1Click(DBEdit5 text)
//   Average1Click, Handicap1Click, SlopeHandicap1Click -> the member of the same name.
#pragma once

#include "handicap/differentials.h"

#include <QString>

namespace datactl {
class TDataSet;
class TQuery;
} // namespace datactl

namespace handicap {

// The box a figure is written into: its current text, and a new one.
class FigureBox {
public:
    virtual ~FigureBox() = default;
    virtual QString text() const = 0;
    virtual void setText(const QString& text) = 0;
};

// What sets one computation apart from the others.
struct Parameters {
    Formula formula;
    bool cutOff; // only rounds on or before the date of the results view's current round
    Selection selection;
    double factor; // 1 or 0.96
};

inline constexpr double kSlopeFactor = 0.96;

// The live display: slope-adjusted, every round, lowest by the table, 0.96.
inline constexpr Parameters kLive{Formula::SlopeAdjusted, false, Selection::LowestByTable,
                                  kSlopeFactor};
inline constexpr Parameters kAverage{Formula::Plain, true, Selection::AllGathered, 1.0};
inline constexpr Parameters kHandicap{Formula::Plain, true, Selection::LowestByTable, 1.0};
inline constexpr Parameters kSlopeHandicap{Formula::SlopeAdjusted, true, Selection::LowestByTable,
                                           kSlopeFactor};

// One whole computation: opens the differential query on `query` for the golfer, gathers (cut
// off by the current round of `rounds` when the parameters say so), reduces and writes the
// figure's text into `box`, only when it differs from the text shown; the text uses the format
// settings of `query`. Returns false, having run nothing and left `box` alone, when the golfer id
// text is empty or not a plain integer text. Errors propagate as exceptions and leave `box` as it
// was.
bool compute(datactl::TQuery& query, const datactl::TDataSet& rounds, const QString& golferIdText,
             const Parameters& parameters, FigureBox& box);

// The main window's computations over its components. Every member returns whether it ran.
class Handicap {
public:
    Handicap(datactl::TQuery& Query1, const datactl::TDataSet& Table3, FigureBox& Edit1)
        : query_(Query1), rounds_(Table3), box_(Edit1) {}

    // The live display, run on every data change of the golfer view.
    bool Button1Click(const QString& golferIdText) { return run(golferIdText, kLive); }
    // The commands of the results grid's pop-up menu, for the round selected there.
    bool Average1Click(const QString& golferIdText) { return run(golferIdText, kAverage); }
    bool Handicap1Click(const QString& golferIdText) { return run(golferIdText, kHandicap); }
    bool SlopeHandicap1Click(const QString& golferIdText) {
        return run(golferIdText, kSlopeHandicap);
    }

    bool run(const QString& golferIdText, const Parameters& parameters) {
        return compute(query_, rounds_, golferIdText, parameters, box_);
    }

private:
    datactl::TQuery& query_;
    const datactl::TDataSet& rounds_;
    FigureBox& box_;
};

} // namespace handicap
