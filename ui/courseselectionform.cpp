#include "ui/courseselectionform.h"

TCourseSelectionForm* CourseSelectionForm = nullptr;

TCourseSelectionForm::TCourseSelectionForm(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("CourseSelectionForm"));
    setWindowTitle(QStringLiteral("Course Selection"));
    Views.Open();
}
