// The about box: shown the moment start-up creates it, centred on the screen and on top of the
// other windows, without a modal loop. OK, Enter, the close box and Alt+F4 hide it; Esc does
// nothing; nothing shows it again, and closing it never ends the program.
#pragma once

#include <QDialog>

#include <memory>

class QCloseEvent;
class QKeyEvent;
class QLabel;
class QPushButton;

namespace Ui {
class TAboutBox;
}

namespace ui {

// The product's web address: the text of the about box's Comments label, and what clicking it
// opens.
inline constexpr const char* kProductWebAddress = "https://quillpar.example.org/";

} // namespace ui

class TAboutBox : public QDialog {
    Q_OBJECT

public:
    explicit TAboutBox(QWidget* parent = nullptr);
    ~TAboutBox() override;

    // Opens the web address in the user's browser; the box stays open.
    void CommentsClick(QObject* sender);
    // Sets the modal result to OK and closes (hides) the box.
    void OKButtonClick(QObject* sender);

protected:
    void closeEvent(QCloseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    std::unique_ptr<Ui::TAboutBox> ui_;
    bool commentsPressed_ = false;
};

// Null until start-up creates the about box.
extern TAboutBox* AboutBox;
