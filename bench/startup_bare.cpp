// The baseline of the startup benchmark: a bare Qt Widgets program that shows a main window of
// the program's size with one label of text (so that it loads and draws fonts, as the program
// does), and ends once the window and its children have painted. With QUILLPAR_STARTUP_TRACE set
// it also prints a timeline of the start (bench/startup_trace.h).
#include "bench/startup_probe.h"
#include "bench/startup_trace.h"

#include <QApplication>
#include <QLabel>
#include <QMainWindow>

int main(int argc, char** argv) {
    bench::StartupTrace trace;
    trace.stamp("main");
    QApplication application(argc, argv);
    trace.stamp("application");
    QMainWindow window;
    window.setWindowTitle(QStringLiteral("Bare"));
    auto* label = new QLabel(QStringLiteral("Golfers, courses and rounds"), &window);
    window.setCentralWidget(label);
    window.resize(417, 542);
    trace.stamp("window-made");
    bench::FirstPaintProbe probe([&window] { return &window; },
                                 [&trace] {
                                     trace.print();
                                     QApplication::exit(0);
                                 });
    if (trace.enabled()) {
        application.installEventFilter(&trace);
    }
    application.installEventFilter(&probe);
    window.show();
    trace.stamp("shown");
    return application.exec();
}
