// The printer module's entry: Qt's printer and print dialog, and the print support library behind
// them, are loaded the first time the program prints.
#include "platform/printermodule.h"
#include "platform/qtprinter.h"

extern "C" __attribute__((visibility("default"))) void
QuillparMakePrinter(std::unique_ptr<platform::Printer>& made) {
    made = std::make_unique<platform::QtPrinter>();
}

// The entry has the type the program calls it through.
static_assert(std::is_same_v<decltype(&QuillparMakePrinter), platform::MakePrinterFunction>);
