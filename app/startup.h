// The program's start-up: the engine bootstrap that makes sure the alias QUILLPAR and its
// tables exist, then the application's title, help file, forms and message loop.
#pragma once

#include "app/application.h"
#include "app/engineapi.h"
#include "app/fontconfigload.h"
#include "platform/services.h"

namespace app {

enum class Bootstrap { Done, GiveUp };

// The engine steps of the start-up. Brings the engine up, opens QUILLPAR, and when the engine
// does not know it, registers it for the working directory and creates the three tables there;
// then shuts the engine down. Every engine result goes through Check(). GiveUp when the
// start-up must end with exit status 1.
Bootstrap BootstrapDatabase(EngineApi& engine, platform::Services& services);

// The whole start-up of the program on an application object already made: the bootstrap, the
// title "Quillpar" and help file "QUILLPAR.HLP", the three forms in order, and the message loop
// until the main form closes. Returns the exit status: 1 when the bootstrap gives up, else 0 (an
// exception escaping any step is shown in the application's error box first: a framework
// exception always, any other as the application's handler shows it). `fonts`, when given, is
// the font configuration being read ahead: it is waited for before the forms are made.
int RunProgram(TApplication& application, EngineApi& engine,
               FontConfigurationLoad* fonts = nullptr);

} // namespace app
