// The about box: shown the moment start-up creates it, centred on the screen and on top of the
// other windows, without a modal loop.
#pragma once

#include <QDialog>

class TAboutBox : public QDialog {
    Q_OBJECT

public:
    explicit TAboutBox(QWidget* parent = nullptr);
};

// Null until start-up creates the about box.
extern TAboutBox* AboutBox;
