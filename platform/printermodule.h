// The module that holds Qt's printer and print dialog (platform/qtprinter.h), loaded the first
// time the program prints (see platform/programmodule.h).
#pragma once

#include "platform/printer.h"

#include <memory>

namespace platform {

inline constexpr const char* kPrinterModule = "libquillpar_printer.so";
// void QuillparMakePrinter(std::unique_ptr<Printer>& made): a new printer of the desktop.
inline constexpr const char* kPrinterModuleEntry = "QuillparMakePrinter";
using MakePrinterFunction = void (*)(std::unique_ptr<Printer>&);

} // namespace platform
