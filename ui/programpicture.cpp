#include "ui/programpicture.h"

#include <QPainter>
#include <QPainterPath>
#include <QPolygonF>

#include <array>

namespace ui {
namespace {

// The 16 colours of the classic palette; the picture uses nothing else.
constexpr std::array<QRgb, 16> kClassicColours = {
    0xFF000000, 0xFF800000, 0xFF008000, 0xFF808000, 0xFF000080, 0xFF800080, 0xFF008080, 0xFFC0C0C0,
    0xFF808080, 0xFFFF0000, 0xFF00FF00, 0xFFFFFF00, 0xFF0000FF, 0xFFFF00FF, 0xFF00FFFF, 0xFFFFFFFF};

const QColor kBlack(0, 0, 0);
const QColor kGreen(0, 128, 0);
const QColor kLime(0, 255, 0);
const QColor kNavy(0, 0, 128);
const QColor kBlue(0, 0, 255);
const QColor kGray(128, 128, 128);
const QColor kSilver(192, 192, 192);
const QColor kRed(255, 0, 0);
const QColor kWhite(255, 255, 255);

// Draws the picture in its own 64 x 56 units (the painter is scaled to the target).
void drawPicture(QPainter& p) {
    // The card.
    p.setPen(QPen(kNavy, 2));
    p.setBrush(kWhite);
    p.drawRoundedRect(QRectF(1, 1, 62, 54), 5, 5);

    // The green with its hole.
    p.setPen(Qt::NoPen);
    p.setBrush(kGreen);
    p.drawEllipse(QRectF(6, 36, 52, 16));
    p.setBrush(kLime);
    p.drawEllipse(QRectF(14, 39, 36, 9));
    p.setBrush(kBlack);
    p.drawEllipse(QRectF(38, 42, 6, 3));

    // The pin and its flag.
    p.setPen(QPen(kBlack, 1.5));
    p.drawLine(QPointF(41, 43), QPointF(41, 7));
    p.setPen(Qt::NoPen);
    p.setBrush(kRed);
    p.drawPolygon(QPolygonF({QPointF(41.5, 7), QPointF(56, 12), QPointF(41.5, 17)}));

    // The ball, with a few dimples.
    p.setPen(QPen(kGray, 1));
    p.setBrush(kWhite);
    p.drawEllipse(QRectF(23, 37, 10, 10));
    p.setPen(Qt::NoPen);
    p.setBrush(kSilver);
    p.drawEllipse(QRectF(26, 40, 2, 2));
    p.drawEllipse(QRectF(29, 42, 2, 2));

    // The quill: a feather leaning from the top left down to its nib above the ball.
    QPainterPath feather;
    feather.moveTo(7, 5);
    feather.cubicTo(16, 6, 27, 16, 29, 31);
    feather.cubicTo(22, 24, 12, 17, 7, 5);
    p.setBrush(kBlue);
    p.drawPath(feather);
    p.setPen(QPen(kNavy, 1));
    p.setBrush(Qt::NoBrush);
    p.drawLine(QPointF(9, 7), QPointF(29, 32));
    p.setPen(QPen(kBlack, 1.5));
    p.drawLine(QPointF(29, 32), QPointF(31, 35));
}

} // namespace

QImage ProgramBitmap() {
    QImage canvas(kProgramPictureSize, QImage::Format_RGB32);
    canvas.fill(kSilver);
    {
        QPainter painter(&canvas);
        // Hard edges: every pixel keeps one of the palette's colours.
        painter.setRenderHint(QPainter::Antialiasing, false);
        drawPicture(painter);
    }
    const QList<QRgb> table(kClassicColours.begin(), kClassicColours.end());
    return canvas.convertToFormat(QImage::Format_Indexed8, table, Qt::ThresholdDither);
}

QImage ProgramIcon(int side) {
    QImage icon(side, side, QImage::Format_ARGB32_Premultiplied);
    icon.fill(Qt::transparent);
    QPainter painter(&icon);
    painter.setRenderHint(QPainter::Antialiasing, true);
    const qreal scale = side / qreal(kProgramPictureSize.width());
    painter.translate(0, (side - kProgramPictureSize.height() * scale) / 2);
    painter.scale(scale, scale);
    drawPicture(painter);
    return icon;
}

} // namespace ui
