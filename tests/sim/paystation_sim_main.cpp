// paystation-sim: the simulated central car-park server on the real platform, listening on port
// 3515 of this machine for a station started beside it (the demo).
#include <QCoreApplication>
#include <filesystem>
#include <iostream>

#include "platform/qt/qt_platform.h"
#include "sim/car_park_server.h"

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    auto platform = ps::MakeQtPlatform(std::filesystem::current_path());
    if (!platform) {
        std::cerr << "paystation-sim: the real platform is not available in this build\n";
        return 1;
    }
    ps::sim::CarParkServer server(*platform);
    if (!server.listen(3515)) {
        std::cerr << "paystation-sim: port 3515 is in use\n";
        return 1;
    }
    std::cerr << "paystation-sim: central server listening on 127.0.0.1:3515\n";
    return app.exec();
}
