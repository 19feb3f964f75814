// The program's own start-up, exactly as the program runs it (engine bootstrap, forms, views,
// the about box), ending after the main window's first paint. With --make-book it only runs the
// bootstrap of a first start in the working directory, its box answered by a recorder. With
// QUILLPAR_STARTUP_TRACE set it also prints a timeline of the start (bench/startup_trace.h).
#include "app/application.h"
#include "app/engineapi.h"
#include "app/fontconfigload.h"
#include "app/startup.h"
#include "bench/startup_probe.h"
#include "bench/startup_trace.h"
#include "platform/recordingservices.h"
#include "platform/services.h"
#include "ui/mainform.h"

#include <QTimer>

#include <cstring>

namespace {

// The engine as the program loads it, with the bootstrap's steps stamped on the timeline: the
// engine's library loaded and brought up, the bootstrap done; the next event after it is the
// first of the forms being made (the font configuration's reading has been waited for by then).
class TracedEngine : public app::LoadedEngine {
public:
    explicit TracedEngine(bench::StartupTrace& trace) : trace_(trace) {}
    DBIResult Init(const DBIEnv* env) override {
        const DBIResult result = LoadedEngine::Init(env);
        trace_.stamp("engine-up");
        return result;
    }
    DBIResult Exit() override {
        const DBIResult result = LoadedEngine::Exit();
        trace_.stamp("bootstrap-done");
        trace_.armNextEvent("forms-begun");
        return result;
    }

private:
    bench::StartupTrace& trace_;
};

} // namespace

int main(int argc, char** argv) {
    if (argc > 1 && std::strcmp(argv[1], "--make-book") == 0) {
        platform::RecordingServices recorder;
        app::LoadedEngine engine;
        return app::BootstrapDatabase(engine, recorder) == app::Bootstrap::Done ? 0 : 1;
    }
    bench::StartupTrace trace;
    trace.stamp("main");
    app::FontConfigurationLoad fonts;
    platform::DesktopServices services;
    app::TApplication application(argc, argv, services);
    trace.stamp("application");
    TracedEngine engine(trace);
    bench::FirstPaintProbe probe([] { return static_cast<QWidget*>(MainForm); },
                                 [&trace] {
                                     trace.print();
                                     if (MainForm != nullptr) {
                                         MainForm->close();
                                     }
                                 });
    if (trace.enabled()) {
        application.installEventFilter(&trace);
    }
    application.installEventFilter(&probe);
    return app::RunProgram(application, engine, &fonts);
}
