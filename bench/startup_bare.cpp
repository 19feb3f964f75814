// The baseline of the startup benchmark: a bare Qt Widgets program that shows a main window of
// the program's size with one label of text (so that it loads and draws fonts, as the program
// does), and ends once the window and its children have painted.
#include "bench/startup_probe.h"

#include <QApplication>
#include <QLabel>
#include <QMainWindow>

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    QMainWindow window;
    window.setWindowTitle(QStringLiteral("Bare"));
    auto* label = new QLabel(QStringLiteral("Golfers, courses and rounds"), &window);
    window.setCentralWidget(label);
    window.resize(417, 542);
    bench::FirstPaintProbe probe([&window] { return &window; }, [] { QApplication::exit(0); });
    application.installEventFilter(&probe);
    window.show();
    return application.exec();
}
