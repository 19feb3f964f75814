#include "app/groupboxstyle.h"

#include <QGroupBox>
#include <QImageReader>
#include <QPainter>
#include <QStyleOption>
#include <QtWidgets/qdrawutil.h>

#include <algorithm>

namespace app {
namespace {

// Fusion's frame picture, its border and the space it leaves above the frame.
const QString kFramePicture =
    QStringLiteral(":/qt-project.org/styles/commonstyle/images/fusion_groupbox.png");
constexpr int kFrameBorder = 6;
constexpr int kTopMargin = 3;

} // namespace

GroupBoxFrameStyle::GroupBoxFrameStyle(QStyle* base) : QProxyStyle(base) {}

void GroupBoxFrameStyle::drawPrimitive(PrimitiveElement element, const QStyleOption* option,
                                       QPainter* painter, const QWidget* widget) const {
    if (element != PE_FrameGroupBox ||
        baseStyle()->name().compare(QLatin1String("fusion"), Qt::CaseInsensitive) != 0) {
        QProxyStyle::drawPrimitive(element, option, painter, widget);
        return;
    }
    if (frame_.isNull()) {
        QImageReader reader(kFramePicture, "png");
        reader.setAutoDetectImageFormat(false);
        frame_ = QPixmap::fromImage(reader.read());
        if (frame_.isNull()) {
            QProxyStyle::drawPrimitive(element, option, painter, widget);
            return;
        }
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
