// The baseline of the startup benchmark: a bare Qt Widgets program that shows one empty window
// and ends after the window's first paint.
#include "bench/startup_probe.h"

#include <QApplication>
#include <QWidget>

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    QWidget window;
    window.setWindowTitle(QStringLiteral("Bare"));
    window.resize(417, 542);
    bench::FirstPaintProbe probe([&window] { return &window; }, [] { QApplication::exit(0); });
    application.installEventFilter(&probe);
    window.show();
    return application.exec();
}
