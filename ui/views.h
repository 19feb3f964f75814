// The dataset components of the program's windows, built from their stored configuration: the
// main window's three table views, their data sources and the query, and the course picker's own
// view of COURSE. They belong to the windows that own them, yet need no window, so that tests and
// benchmarks build them headless; the data-control layer itself knows no table of this program.
#pragma once

#include "datactl/datasource.h"
#include "datactl/query.h"
#include "datactl/table.h"
#include "store/views.h"

namespace ui {

class MainViews {
public:
    // Configures every component; nothing is opened yet, so that the window can set
    // DataSource2.OnDataChange before the golfer view's first data change.
    MainViews();
    // Closes RESULTS first, so that its pending row is dropped rather than disturbed by the
    // golfer view going away.
    ~MainViews();
    MainViews(const MainViews&) = delete;
    MainViews& operator=(const MainViews&) = delete;

    // Opens the three tables in the order COURSE, GOLFER, RESULTS.
    void Open();

    datactl::TDataSource DataSource1;
    datactl::TTable Table1;
    datactl::TDataSource DataSource2;
    datactl::TTable Table2;
    datactl::TDataSource DataSource3;
    datactl::TTable Table3;
    datactl::TQuery Query1;

    datactl::TIntegerField* Table3golfer = nullptr;
    datactl::TDateField* Table3resultdate = nullptr;
    datactl::TIntegerField* Table3course = nullptr;
    datactl::TIntegerField* Table3score = nullptr;
};

// The course picker's view: its own DataSource1 and Table1 on COURSE.
class CourseViews {
public:
    CourseViews();
    CourseViews(const CourseViews&) = delete;
    CourseViews& operator=(const CourseViews&) = delete;
    void Open() { Table1.Open(); }

    datactl::TDataSource DataSource1;
    datactl::TTable Table1;
};

} // namespace ui
