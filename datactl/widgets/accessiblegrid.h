// The grid as screen readers and black-box checks see it: a table whose rows are the records the
// grid shows, each cell's text as displayed, the column titles as headers and the current cell
// focused.
#pragma once

namespace datactl {

class TDBGrid;

// Registers the grid's accessible interface with Qt (once per process).
void installGridAccessibility();

// Tells assistive tools that the grid's current cell changed.
void notifyGridFocus(TDBGrid& grid);

} // namespace datactl
