// The dataset components of the windows, built from their stored configuration without any
// window: the main window's three table views, their data sources and the query, and the course
// picker's own view of COURSE.
#pragma once

#include "datactl/datasource.h"
#include "datactl/query.h"
#include "datactl/table.h"
#include "store/views.h"

namespace datactl {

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

    TDataSource DataSource1;
    TTable Table1;
    TDataSource DataSource2;
    TTable Table2;
    TDataSource DataSource3;
    TTable Table3;
    TQuery Query1;

    TIntegerField* Table3golfer = nullptr;
    TDateField* Table3resultdate = nullptr;
    TIntegerField* Table3course = nullptr;
    TIntegerField* Table3score = nullptr;
};

// The course picker's view: its own DataSource1 and Table1 on COURSE.
class CourseViews {
public:
    CourseViews();
    CourseViews(const CourseViews&) = delete;
    CourseViews& operator=(const CourseViews&) = delete;
    void Open() { Table1.Open(); }

    TDataSource DataSource1;
    TTable Table1;
};

} // namespace datactl
