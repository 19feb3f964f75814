#include "ui/label.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QStyle>
#include <QStyleOption>

#include <algorithm>
#include <cmath>

namespace ui {

TLabel::TLabel(QWidget* parent) : QLabel(parent) {}

QString TLabel::ReadCaption(const QString& caption) {
    QString read;
    read.reserve(caption.size());
    for (qsizetype i = 0; i < caption.size(); ++i) {
        if (caption.at(i) == QLatin1Char('&') && i + 1 < caption.size()) {
            ++i; // the letter after the mark, or the "&" of an "&&"
        }
        read += caption.at(i);
    }
    return read;
}

void TLabel::paintEvent(QPaintEvent* event) {
    // A picture, a rich text or an empty label is Qt's to draw.
    if (textFormat() != Qt::PlainText || text().isEmpty() || !pixmap().isNull()) {
        QLabel::paintEvent(event);
        return;
    }
    QPainter painter(this);
    drawFrame(&painter);
    QRect area = contentsRect().adjusted(margin(), margin(), -margin(), -margin());

    // A rich text line's top lies on the whole pixel at or above the place that centres (or
    // bottom-aligns) the line's exact height; a plain text would round to the nearest pixel.
    const Qt::Alignment align = QStyle::visualAlignment(layoutDirection(), alignment());
    const double free = area.height() - QFontMetricsF(font()).height();
    double top = 0;
    if (align & Qt::AlignVCenter) {
        top = free / 2;
    } else if (align & Qt::AlignBottom) {
        top = free;
    }
    area.setTop(area.top() + static_cast<int>(std::floor(std::max(top, 0.0))));

    QStyleOption option;
    option.initFrom(this);
    int flags =
        static_cast<int>((align & ~Qt::AlignVertical_Mask) | Qt::AlignTop) | Qt::TextShowMnemonic;
    if (style()->styleHint(QStyle::SH_UnderlineShortcut, &option, this) == 0) {
        flags |= Qt::TextHideMnemonic;
    }
    style()->drawItemText(&painter, area, flags, option.palette, isEnabled(), text(),
                          foregroundRole());
}

} // namespace ui
