// A station on the real Qt platform in a fresh program folder, started as at the kiosk, with the
// simulated car park listening on 3515 when asked: for tests that run in a network namespace of
// their own.
#pragma once

#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <string>

#include "platform/qt/qt_platform.h"
#include "platform/qt_wait.h"
#include "server/server_link.h"
#include "sim/car_park_server.h"
#include "station/station.h"
#include "support/station_fixture.h"

namespace ps::test {

struct RealStation {
    TempDir dir;
    std::unique_ptr<Platform> platform;
    std::unique_ptr<sim::CarParkServer> server;
    std::unique_ptr<Station> station;

    void write(const std::string& platformIni, const std::string& clientIni) {
        std::ofstream(dir.path() / "Platform.ini") << platformIni;
        WriteBig5(dir.path() / "Client.ini", clientIni);
    }
    void start(bool withServer) {
        platform = MakeQtPlatform(dir.path());
        if (withServer) {
            server = std::make_unique<sim::CarParkServer>(*platform);
            ASSERT_TRUE(server->listen(3515));
        }
        station = std::make_unique<Station>(*platform, dir.path());
        station->Form_Load();
        if (withServer) {
            ASSERT_TRUE(WaitFor(platform->loop(), [&] {
                return station->server().Winsock1().state() == kSockConnected;
            }));
        }
    }
    size_t count(const std::string& prefix) const {
        return server ? server->messagesStartingWith(prefix).size() : 0;
    }
};

}  // namespace ps::test
