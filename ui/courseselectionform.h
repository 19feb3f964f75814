// The course picker. Start-up creates it hidden, with its own view of COURSE open; the results
// grid runs it modally.
#pragma once

#include "ui/views.h"

#include <QDialog>

class TCourseSelectionForm : public QDialog {
    Q_OBJECT

public:
    // Opens the picker's own COURSE view; a table that cannot be opened throws the framework's
    // engine error.
    explicit TCourseSelectionForm(QWidget* parent = nullptr);

    // The picker's DataSource1 and Table1.
    ui::CourseViews Views;
};

// Null until start-up creates the course picker.
extern TCourseSelectionForm* CourseSelectionForm;
