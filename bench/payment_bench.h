// What the payment benchmarks share: a station on line to the simulated car park, at rest between
// two payments, and the wait for the message that ends a payment.
#pragma once

#include <cstdint>
#include <string>

#include "platform/sim/sim_platform.h"
#include "server/server_link.h"
#include "sim/car_park_server.h"
#include "station/station.h"

namespace ps::bench {

// Starts the station and brings its link to the car park up before the first payment.
inline void StartOnLine(Station& station) {
    station.Form_Load();
    station.server().ReconnectBeforeSend(station.server().Winsock1(), 0.1);
    station.screen()["frm_Touch.Picture2"].setVisible(false);
}

// Back at rest after the last payment.
inline void ClearPaymentLabels(Station& station) {
    for (const char* l : {"Lab_ID", "Lab_Pay", "Label33"}) {
        station.screen()[l].setCaption("");
        station.screen()[l].setTag("");
    }
}

// Runs virtual time until the car park has a message starting with `prefix`; false after a
// minute of virtual time from `startMs`.
inline bool AwaitMessage(SimPlatform& platform, sim::CarParkServer& server,
                         const std::string& prefix, int64_t startMs) {
    while (server.messagesStartingWith(prefix).empty()) {
        platform.loop().advance(100);
        if (platform.loop().monotonicMs() - startMs > 60000) return false;
    }
    return true;
}

}  // namespace ps::bench
