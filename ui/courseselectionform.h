// The course picker: a small tool window listing the courses by name, from which the results
// grid's course cell takes a course id. Start-up creates it hidden, with its own view of COURSE
// open; the main window runs it modally (TMainForm::DBGrid1EditButtonClick), and a double-click
// on a course accepts it.
#pragma once

#include "datactl/widgets/dblookuplistbox.h"
#include "ui/layoutscaling.h"
#include "ui/modalform.h"
#include "ui/views.h"

#include <memory>

namespace Ui {
class TCourseSelectionForm;
}

class TCourseSelectionForm : public ui::TModalForm {
    Q_OBJECT

public:
    // The layout is drawn at 96 pixels per inch, text height 13, with an 11-pixel font.
    static constexpr ui::DesignMetrics kDesign{96, 13, 11};

    // Builds the window from its layout, scaled for this screen, and opens the picker's own
    // COURSE view; a table that cannot be opened throws the framework's engine error. The window
    // stays hidden.
    explicit TCourseSelectionForm(QWidget* parent = nullptr);
    ~TCourseSelectionForm() override;

    // The picker's DataSource1 and Table1: a second view of COURSE, apart from the main
    // window's components of the same names; the list only reads it.
    ui::CourseViews Views;
    datactl::TDataSource& DataSource1 = Views.DataSource1;
    datactl::TTable& Table1 = Views.Table1;

    // The list of courses (owned by the window).
    datactl::TDBLookupListBox* DBLookupListBox1 = nullptr;

    // A double-click on the highlighted course accepts it: modal result OK.
    void DBLookupListBox1DblClick(QObject* sender);

    // The scaling applied at creation.
    const ui::LayoutScaling& Scaling() const { return scaling_; }

private:
    std::unique_ptr<Ui::TCourseSelectionForm> layout_;
    ui::LayoutScaling scaling_;
};

// Null until start-up creates the course picker.
extern TCourseSelectionForm* CourseSelectionForm;
