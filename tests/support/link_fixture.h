// A station on the simulated platform with the simulated central server listening on 3515, and
// readers for what the station showed and logged.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "core/error_log.h"
#include "core/text_file.h"
#include "server/server_link.h"
#include "sim/car_park_server.h"
#include "station/station.h"
#include "support/station_fixture.h"
#include "support/whole_file.h"

namespace ps::test {

struct LinkStation : SimStation {
    sim::CarParkServer server{platform};

    // Client.ini lines (UTF-8) written before the start-up reads them.
    explicit LinkStation(const std::string& clientIni = "") {
        if (!clientIni.empty()) WriteBig5(dir.path() / "Client.ini", clientIni);
        server.listen(3515);
    }
    void start() { station->Form_Load(); }
    ServerLink& link() { return station->server(); }
    Control& label(const char* name) { return station->screen()[name]; }

    std::vector<std::string> errorLog() {
        auto lines = ReadBig5Lines(ErrorLogPath(dir.path(), loop().now()));
        return lines.value_or(std::vector<std::string>{});
    }
    std::filesystem::path reSend(const std::string& name) { return dir.path() / "ReSend" / name; }
    // Runs the loop until the server has n messages (or the time runs out).
    void waitForMessages(size_t n, int64_t maxMs = 10000) {
        for (int64_t t = 0; server.messages().size() < n && t < maxMs; t += 10) loop().advance(10);
    }
};

}  // namespace ps::test
