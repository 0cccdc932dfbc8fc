// The machine's printers on Qt Print Support (CUPS). Platform.ini [Printers] maps a printer's
// device name to a CUPS queue or to pdf:FOLDER (below the program folder when relative), where
// every document becomes one PDF file; names
// it does not map are the CUPS queues themselves. The Windows fonts of the receipts map to the
// AR PL fonts: 標楷體 to AR PL UKai TW, 新細明體 to AR PL UMing TW.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/system_printer.h"

namespace ps {

std::unique_ptr<SystemPrinter> MakeQtSystemPrinter(
    std::vector<std::pair<std::string, std::string>> mapped, std::filesystem::path home,
    std::function<void(const std::string&)> log);

// The font family that stands for a Windows font name (the name itself when none does).
std::string PrinterFontFamily(const std::string& windowsFace);

}  // namespace ps
