// The process entry: the application object first (no message box can show without it), then
// the start-up. The command line is not read.
#include "app/application.h"
#include "app/engineapi.h"
#include "app/fontconfigload.h"
#include "app/startup.h"
#include "platform/services.h"

int main(int argc, char** argv) {
    // The font configuration is read on another thread meanwhile (app/fontconfigload.h).
    app::FontConfigurationLoad fonts;
    platform::DesktopServices services;
    app::TApplication application(argc, argv, services);
    app::LoadedEngine engine;
    return app::RunProgram(application, engine, &fonts);
}
