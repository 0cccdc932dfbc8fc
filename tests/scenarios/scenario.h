// The scenario harness: a whole Station on the simulated platform in a temporary program folder,
// with the simulated car-park server listening where the real one does. A story drives it with
// time, keys, device bytes and server messages, and reads back files, the screen model and what
// each peer received.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

#include "station/station.h"
#include "platform/sim/sim_platform.h"
#include "sim/car_park_server.h"
#include "support/station_fixture.h"

namespace ps::test {

class Scenario {
  public:
    // clientIni: lines of Client.ini written before the start; empty for a first start.
    explicit Scenario(const std::string& clientIni = "");

    // Single-instance test and the whole load, with the server listening on 3515.
    bool start();

    void advanceMs(int64_t ms) { platform.loop().advance(ms); }
    void seconds(double s) { advanceMs(static_cast<int64_t>(s * 1000)); }
    // A key press as the keyboard delivers it (Windows virtual-key code, no shift).
    void press(int16_t keyCode);
    // Digits and letters typed on the main keyboard row, Enter as '\n'.
    void type(const std::string& keys);
    // A message from the central server to the station.
    void serverSays(const std::string& text) { server.send(text); }
    SimSerialDevice& device(int comPort) { return platform.serial().plug(comPort); }

    Station& station() { return *station_; }
    Screen& screen() { return station_->screen(); }
    std::string caption(const std::string& control) { return screen()[control].caption(); }
    std::filesystem::path file(const std::string& relative) const { return dir.path() / relative; }

    TempDir dir;
    SimPlatform platform;
    sim::CarParkServer server{platform};

  private:
    std::unique_ptr<Station> station_;
};

}  // namespace ps::test
