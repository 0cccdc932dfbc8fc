// The real platform on Qt: the Qt event loop, QSerialPort, QTcpSocket and QTcpServer.
// A QApplication must exist before it is made.
#pragma once

#include <filesystem>
#include <memory>

#include "platform/platform.h"

namespace ps {

std::unique_ptr<Platform> MakeQtPlatform(const std::filesystem::path& home);

}  // namespace ps
