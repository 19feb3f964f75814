// The program's own start-up, exactly as the program runs it (engine bootstrap, forms, views,
// the about box), ending after the main window's first paint. With --make-book it only runs the
// bootstrap of a first start in the working directory, its box answered by a recorder.
#include "app/application.h"
#include "app/engineapi.h"
#include "app/fontconfigload.h"
#include "app/startup.h"
#include "bench/startup_probe.h"
#include "platform/recordingservices.h"
#include "platform/services.h"
#include "ui/mainform.h"

#include <QTimer>

#include <cstring>

int main(int argc, char** argv) {
    if (argc > 1 && std::strcmp(argv[1], "--make-book") == 0) {
        platform::RecordingServices recorder;
        app::LoadedEngine engine;
        return app::BootstrapDatabase(engine, recorder) == app::Bootstrap::Done ? 0 : 1;
    }
    app::FontConfigurationLoad fonts;
    platform::DesktopServices services;
    app::TApplication application(argc, argv, services);
    app::LoadedEngine engine;
    bench::FirstPaintProbe probe([] { return static_cast<QWidget*>(MainForm); },
                                 [] {
                                     if (MainForm != nullptr) {
                                         MainForm->close();
                                     }
                                 });
    application.installEventFilter(&probe);
    return app::RunProgram(application, engine, &fonts);
}
