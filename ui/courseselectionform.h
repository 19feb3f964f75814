// The course picker. Start-up creates it hidden; the results grid runs it modally.
#pragma once

#include <QDialog>

class TCourseSelectionForm : public QDialog {
    Q_OBJECT

public:
    explicit TCourseSelectionForm(QWidget* parent = nullptr);
};

// Null until start-up creates the course picker.
extern TCourseSelectionForm* CourseSelectionForm;
