#include "app/programstyle.h"

#include <QGroupBox>
#include <QImageReader>
#include <QLinearGradient>
#include <QPainter>
#include <QStyleOption>
#include <QTabBar>
#include <QtWidgets/qdrawutil.h>

#include <algorithm>
#include <climits>

namespace app {
namespace {

// Fusion's frame picture, its border and the space it leaves above the frame.
const QString kFramePicture =
    QStringLiteral(":/qt-project.org/styles/commonstyle/images/fusion_groupbox.png");
constexpr int kFrameBorder = 6;
constexpr int kTopMargin = 3;

// The rows of one fill below. A rectangle's fill is one span a row, and Qt's raster painter fills
// in parallel from 96 spans on (in pieces of 64).
constexpr int kBandRows = 64;

// Fills `area` with `brush` in bands of kBandRows rows: the same pixels as one fill.
void fillInBands(QPainter& painter, const QRect& area, const QBrush& brush) {
    for (int top = area.top(); top <= area.bottom(); top += kBandRows) {
        painter.fillRect(
            QRect(area.left(), top, area.width(), std::min(kBandRows, area.bottom() + 1 - top)),
            brush);
    }
}

// The pixels a one-pixel pen draws for the outline of `rect` (right and bottom edges one past the
// rectangle, as QPainter::drawRect draws them), each once, within `clip`.
void outlineInBands(QPainter& painter, const QRect& rect, const QColor& colour, const QRect& clip) {
    const int left = rect.left();
    const int top = rect.top();
    const int right = rect.left() + rect.width();
    const int bottom = rect.top() + rect.height();
    const QBrush brush(colour);
    for (const QRect& edge :
         {QRect(left, top, right - left + 1, 1), QRect(left, top + 1, 1, bottom - top - 1),
          QRect(right, top + 1, 1, bottom - top - 1), QRect(left, bottom, right - left + 1, 1)}) {
        const QRect shown = edge & clip;
        if (!shown.isEmpty()) {
            fillInBands(painter, shown, brush);
        }
    }
}

// Whether `painter` draws one device pixel per pixel, without antialiasing, and the palette's
// colours are plain ones: the frames below are then Fusion's to the pixel (its own drawing
// otherwise).
bool plainDrawing(const QPainter& painter, const QPalette& palette) {
    return painter.deviceTransform().type() <= QTransform::TxTranslate &&
           !painter.testRenderHint(QPainter::Antialiasing) &&
           palette.window().style() == Qt::SolidPattern &&
           palette.button().style() == Qt::SolidPattern;
}

// Fusion's colours for frames: its button colour, and its outline.
QColor fusionButtonColour(const QPalette& palette) {
    QColor colour = palette.button().color();
    const int grey = qGray(colour.rgb());
    colour = colour.lighter(100 + std::max(1, (180 - grey) / 6));
    colour.setHsv(colour.hue(), static_cast<int>(colour.saturation() * 0.75), colour.value());
    return colour;
}

QColor fusionOutline(const QPalette& palette) {
    return palette.window().color().darker(140);
}

} // namespace

ProgramStyle::ProgramStyle(QStyle* base) : QProxyStyle(base) {
    // The frame picture is read now, at start-up, while the font configuration is still being
    // read on another thread, rather than at the first paint.
    if (baseIsFusion()) {
        QImageReader reader(kFramePicture, "png");
        reader.setAutoDetectImageFormat(false);
        frame_ = QPixmap::fromImage(reader.read());
    }
}

bool ProgramStyle::baseIsFusion() const {
    return baseStyle()->name().compare(QLatin1String("fusion"), Qt::CaseInsensitive) == 0;
}

void ProgramStyle::drawPrimitive(PrimitiveElement element, const QStyleOption* option,
                                 QPainter* painter, const QWidget* widget) const {
    if (element == PE_FrameGroupBox && baseIsFusion()) {
        drawGroupBoxFrame(option, painter, widget);
    } else if (element == PE_FrameTabWidget && baseIsFusion() &&
               plainDrawing(*painter, option->palette)) {
        drawTabFrame(*option, *painter);
    } else {
        QProxyStyle::drawPrimitive(element, option, painter, widget);
    }
}

void ProgramStyle::drawComplexControl(ComplexControl control, const QStyleOptionComplex* option,
                                      QPainter* painter, const QWidget* widget) const {
    const auto* bar = qstyleoption_cast<const QStyleOptionSlider*>(option);
    if (control != CC_ScrollBar || bar == nullptr || !(bar->subControls & SC_ScrollBarGroove) ||
        !baseIsFusion() || !plainDrawing(*painter, bar->palette) ||
        styleHint(SH_ScrollBar_Transient, option, widget) != 0) {
        QProxyStyle::drawComplexControl(control, option, painter, widget);
        return;
    }
    // The groove first, then Fusion's own drawing of the rest over it, as it draws them in one go.
    drawScrollBarGroove(*bar, *painter, widget);
    QStyleOptionSlider rest(*bar);
    rest.subControls &= ~SC_ScrollBarGroove;
    if (rest.subControls != SC_None) {
        QProxyStyle::drawComplexControl(control, &rest, painter, widget);
    }
}

// Fusion's page frame: the frame colour inside, a faint shadow under it (unless the tabs are
// below), the outline and a translucent white line inside the outline.
void ProgramStyle::drawTabFrame(const QStyleOption& option, QPainter& painter) const {
    const QColor frameColour = fusionButtonColour(option.palette).lighter(104);
    fillInBands(painter, option.rect.adjusted(0, 1, 0, -1), QBrush(frameColour));
    const auto* frame = qstyleoption_cast<const QStyleOptionTabWidgetFrame*>(&option);
    if (frame == nullptr) {
        return;
    }
    QRect outline = option.rect.adjusted(0, 0, -1, -1);
    if (frame->shape != QTabBar::RoundedSouth) {
        outline.adjust(0, 0, 0, -1);
        const QColor shadow(0, 0, 0, 15);
        painter.fillRect(QRect(option.rect.left(), option.rect.bottom(), option.rect.width(), 1),
                         shadow);
    }
    const QRect everywhere(QPoint(INT_MIN / 2, INT_MIN / 2), QPoint(INT_MAX / 2, INT_MAX / 2));
    outlineInBands(painter, outline, fusionOutline(option.palette), everywhere);
    outlineInBands(painter, outline.adjusted(1, 1, -1, -1), QColor(255, 255, 255, 30), everywhere);
}

// Fusion's scroll bar groove: a gradient across the bar, a translucent outline along its top or
// left side, and a fainter edge inside the groove, cut short at its far sides.
void ProgramStyle::drawScrollBarGroove(const QStyleOptionSlider& bar, QPainter& painter,
                                       const QWidget* widget) const {
    const QRect rect = bar.rect;
    const bool horizontal = bar.orientation == Qt::Horizontal;
    const QColor button = fusionButtonColour(bar.palette);
    QLinearGradient gradient =
        horizontal
            ? QLinearGradient(rect.center().x(), rect.top(), rect.center().x(), rect.bottom())
            : QLinearGradient(rect.left(), rect.center().y(), rect.right(), rect.center().y());
    gradient.setColorAt(0.0, button.darker(107));
    gradient.setColorAt(0.1, button.darker(105));
    gradient.setColorAt(0.9, button.darker(105));
    gradient.setColorAt(1.0, button.darker(107));
    fillInBands(painter, rect, QBrush(gradient));

    QColor outline = fusionOutline(bar.palette);
    outline.setAlpha(180);
    fillInBands(painter,
                horizontal ? QRect(rect.left(), rect.top(), rect.width(), 1)
                           : QRect(rect.left(), rect.top(), 1, rect.height()),
                QBrush(outline));

    const QRect groove = proxy()->subControlRect(CC_ScrollBar, &bar, SC_ScrollBarGroove, widget);
    QColor edge = outline;
    edge.setAlpha(40);
    outlineInBands(painter, groove.adjusted(1, 0, -1, -1), edge, groove.adjusted(1, 0, -1, -3));
}

void ProgramStyle::drawGroupBoxFrame(const QStyleOption* option, QPainter* painter,
                                     const QWidget* widget) const {
    if (frame_.isNull()) {
        QProxyStyle::drawPrimitive(PE_FrameGroupBox, option, painter, widget);
        return;
    }
    // A frame without a title or a check box starts near the top; otherwise below the title's
    // line.
    const auto* box = qobject_cast<const QGroupBox*>(widget);
    int top = kTopMargin;
    if (box == nullptr || box->isCheckable() || !box->title().isEmpty()) {
        top += std::max(baseStyle()->pixelMetric(PM_ExclusiveIndicatorHeight),
                        option->fontMetrics.height());
    }
    qDrawBorderPixmap(painter, option->rect.adjusted(0, top, 0, 0),
                      QMargins(kFrameBorder, kFrameBorder, kFrameBorder, kFrameBorder), frame_);
}

} // namespace app
