// A label of the windows' layouts: a one-line caption whose accelerator letter ("&" before it,
// "&&" for an "&") is shown underlined but names no control to focus, so that the letter is only
// drawn, never bound. Qt's own label binds the letter only to a buddy, and shows the "&" without
// one; a rich text with the letter underlined would draw the same, at the cost of a text document
// per label, laid out in the application's default font when it is made. This one draws the
// plain caption with the letter marked, placed where Qt places a one-line rich text.
//
// Not a Q_OBJECT: to Qt, to the style and to the accessibility tree it is the label it stands for.
#pragma once

#include <QLabel>

namespace ui {

class TLabel : public QLabel {
public:
    explicit TLabel(QWidget* parent = nullptr);

    // The caption as it reads, without its accelerator marks ("&Course ID:" reads "Course ID:").
    static QString ReadCaption(const QString& caption);

protected:
    void paintEvent(QPaintEvent* event) override;
};

} // namespace ui
