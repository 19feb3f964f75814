#include "ui/layoutscaling.h"

#include "platform/coreservices.h"

#include <QFontMetrics>
#include <QGroupBox>
#include <QGuiApplication>
#include <QScreen>
#include <QStackedWidget>
#include <QTabWidget>
#include <QWidget>

#include <cmath>

namespace ui {

int LayoutScaling::apply(int designPixels) const {
    return platform::MulDiv(designPixels, numerator, denominator);
}

QFont layoutFont(int fontPixelHeight) {
    QFont font(QString::fromLatin1(kLayoutFontFamily));
    font.setPixelSize(fontPixelHeight > 0 ? fontPixelHeight : 1);
    font.setStyleHint(QFont::SansSerif);
    return font;
}

int layoutTextHeight(int fontPixelHeight) {
    return QFontMetrics(layoutFont(fontPixelHeight)).height();
}

LayoutScaling computeScaling(const DesignMetrics& design, int screenPixelsPerInch,
                             const TextHeightOf& textHeightOf) {
    LayoutScaling scaling;
    scaling.fontPixelHeight =
        platform::MulDiv(design.fontPixelHeight, screenPixelsPerInch, design.pixelsPerInch);
    const int textHeight = textHeightOf(scaling.fontPixelHeight);
    if (textHeight > 0 && textHeight != design.textHeight) {
        scaling.numerator = textHeight;
        scaling.denominator = design.textHeight;
    }
    return scaling;
}

int screenPixelsPerInch() {
    const QScreen* screen = QGuiApplication::primaryScreen();
    return screen != nullptr ? static_cast<int>(std::lround(screen->logicalDotsPerInch())) : 96;
}

namespace {

// A widget whose children belong to the layout: the window, a plain container, a group box, a
// page control and its page stack. Other controls (a grid, a navigator bar) place their own
// parts.
bool holdsLayoutChildren(const QWidget& widget) {
    return widget.metaObject() == &QWidget::staticMetaObject ||
           qobject_cast<const QGroupBox*>(&widget) != nullptr ||
           qobject_cast<const QTabWidget*>(&widget) != nullptr ||
           qobject_cast<const QStackedWidget*>(&widget) != nullptr;
}

// Every component of the layout carries its component name; Qt's own parts are named "qt_...".
bool isLayoutComponent(const QWidget& widget) {
    const QString& name = widget.objectName();
    return !name.isEmpty() && !name.startsWith(QLatin1String("qt_"));
}

void scaleChildren(QWidget& parent, const LayoutScaling& scaling) {
    for (QWidget* child : parent.findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        // Windows of their own (pop-up menus, dialogs) have no place in this layout.
        if (child->isWindow()) {
            continue;
        }
        if (isLayoutComponent(*child)) {
            const QRect r = child->geometry();
            child->setGeometry(scaling.apply(r.x()), scaling.apply(r.y()), scaling.apply(r.width()),
                               scaling.apply(r.height()));
        }
        if (holdsLayoutChildren(*child)) {
            scaleChildren(*child, scaling);
        }
    }
}

} // namespace

void applyScaling(QWidget& window, const LayoutScaling& scaling, StoredSize stored) {
    window.setFont(layoutFont(scaling.fontPixelHeight));
    if (!scaling.scales()) {
        return;
    }
    scaleChildren(window, scaling);
    if (stored == StoredSize::Client) {
        window.resize(scaling.apply(window.width()), scaling.apply(window.height()));
    }
}

} // namespace ui
