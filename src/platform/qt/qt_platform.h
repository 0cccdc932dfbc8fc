// The real platform on Qt: the Qt event loop, QSerialPort, QTcpSocket and QTcpServer, and the
// window system's message box. A QCoreApplication (a QApplication for the message box) must
// exist before it is made and outlive it.
#pragma once

#include <filesystem>
#include <memory>
#include <string>

#include "platform/platform.h"

namespace ps {

struct QtPlatformOptions {
    // The address listeners bind to; empty means every interface. A simulator that must not
    // be reachable from outside the machine passes "127.0.0.1".
    std::string listenAddress;
};

std::unique_ptr<Platform> MakeQtPlatform(const std::filesystem::path& home,
                                         const QtPlatformOptions& options = {});

}  // namespace ps
