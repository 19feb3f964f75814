// The main window. Start-up creates it first, so it is the application's main form: closing it
// ends the program.
#pragma once

#include <QWidget>

class TMainForm : public QWidget {
    Q_OBJECT

public:
    explicit TMainForm(QWidget* parent = nullptr);
};

// Null until start-up creates the main window.
extern TMainForm* MainForm;
