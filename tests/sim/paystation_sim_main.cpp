// paystation-sim: the simulated car park for the demo.
//   paystation-sim --home DIR [--port 3515]
// Runs the simulated central server on 127.0.0.1 over real TCP, prints every message a station
// sends it, and writes the demo folder's Platform.ini when there is none. Stops on SIGINT or
// SIGTERM.
#include <QCommandLineParser>
#include <QCoreApplication>
#include <filesystem>
#include <fstream>
#include <iostream>

#include "platform/qt/qt_platform.h"
#include "platform/qt/qt_signal_quit.h"
#include "sim/car_park_server.h"

namespace {

constexpr const char* kLoopback = "127.0.0.1";

// Linux's stand-ins for the station's fixed Windows places; the simulated devices will map
// their COM ports here as they come.
constexpr const char* kPlatformIni =
    "; What this Linux machine has in place of the station's fixed Windows places.\n"
    "[Ports]\n"
    "; COM numbers to device paths, for example:\n"
    "; COM3=/dev/ttyUSB0\n"
    "\n"
    "[Paths]\n"
    "; Folders named by the station, each defaulting to a folder below the program folder,\n"
    "; for example:\n"
    "; PayVideo=/var/paystation/video\n";

bool WritePlatformIniIfMissing(const std::filesystem::path& home) {
    const auto file = home / "Platform.ini";
    std::error_code ec;
    if (std::filesystem::exists(file, ec)) return true;
    std::ofstream out(file, std::ios::binary);
    out << kPlatformIni;
    return static_cast<bool>(out);
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName("paystation-sim");
    QCommandLineParser parser;
    parser.setApplicationDescription("The simulated car park for the pay-station demo.");
    parser.addHelpOption();
    const QCommandLineOption homeOpt("home", "Program folder of the demo station.", "DIR");
    const QCommandLineOption portOpt("port", "Port of the central server (default 3515).", "PORT",
                                     "3515");
    parser.addOptions({homeOpt, portOpt});
    parser.process(app);
    if (!parser.isSet(homeOpt)) {
        std::cerr << "paystation-sim: --home DIR is required\n";
        return 2;
    }
    bool portOk = false;
    const int port = parser.value(portOpt).toInt(&portOk);
    if (!portOk || port <= 0 || port > 65535) {
        std::cerr << "paystation-sim: --port wants a port number\n";
        return 2;
    }

    const std::filesystem::path home = parser.value(homeOpt).toStdString();
    std::error_code ec;
    std::filesystem::create_directories(home, ec);
    if (!WritePlatformIniIfMissing(home)) {
        std::cerr << "paystation-sim: cannot write " << (home / "Platform.ini") << "\n";
        return 1;
    }

    ps::QuitOnSignals stopSignals;
    auto platform = ps::MakeQtPlatform(home, {kLoopback});
    ps::sim::CarParkServer server(*platform);
    server.onMessage(
        [](const std::string& m) { std::cout << "car park received: " << m << std::endl; });
    if (!server.listen(port)) {
        std::cerr << "paystation-sim: cannot listen on " << kLoopback << ":" << port << "\n";
        return 1;
    }
    std::cout << "car park listening on " << kLoopback << ":" << port << std::endl;
    const int rc = QCoreApplication::exec();
    server.close();
    return rc;
}
