/*
 * Runs one handicap computation from golfer id text to the figure box. The results view is used as
 * the cut-off only when the parameters ask for it.
 */
#include "handicap/handicap.h"

#include "datactl/query.h"

namespace handicap {

bool compute(datactl::TQuery& query, const datactl::TDataSet& rounds, const QString& golferIdText,
             const Parameters& parameters, FigureBox& box) {
    if (!openDifferentialQuery(query, parameters.formula, golferIdText)) {
        return false;
    }
    const double figure = reduce(gather(query, parameters.cutOff ? &rounds : nullptr),
                                 parameters.selection, parameters.factor);
    const QString text = figureText(figure, query.Settings());
    // The box is set only when the text really changes, so an unchanged figure leaves the box
    // untouched.
    if (box.text() != text) {
        box.setText(text);
    }
    return true;
}

} // namespace handicap
