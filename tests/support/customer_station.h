// A simulated station with the central server listening where the station looks for it, and
// the keys a driver presses: the customer interface's tests and stories start from here.
#pragma once

#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>

#include "station/station.h"
#include "server/server_link.h"
#include "sim/car_park_server.h"
#include "support/station_fixture.h"
#include "ui/customer_interface.h"

namespace ps::test {

struct CustomerStation : SimStation {
    sim::CarParkServer server{platform};

    CustomerStation() {
        // The defaults, as the first start writes them; kept once so later stations read a
        // complete file instead of writing every key again.
        static std::string complete;
        const auto ini = dir.path() / "Client.ini";
        if (!complete.empty()) std::ofstream(ini, std::ios::binary) << complete;
        station->LoadSettings();
        if (complete.empty()) {
            std::ifstream in(ini, std::ios::binary);
            complete.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        }
        // The start-up gives the return to idle its showtime seconds.
        ui().Timer_ReSet().setInterval(station->settings().gShowTime * 1000);
        server.listen(3515);
    }

    CustomerInterface& ui() { return station->ui(); }
    Settings& settings() { return station->settings(); }
    State& st() { return station->state(); }
    Control& ctl(std::string_view name) { return station->screen()[name]; }
    const std::string& caption(std::string_view name) { return ctl(name).caption(); }

    void key(int16_t code, int16_t shift = 0) { station->ui().Form_KeyDown(code, shift); }
    // Digits of the keyboard's top row, as the keyboard hook passes them.
    void typeTop(std::string_view digits) {
        for (char c : digits) key(static_cast<int16_t>('0' + (c - '0')));
    }
    // Digits of the numeric keypad (also the on-screen and metal keypads).
    void typePad(std::string_view digits) {
        for (char c : digits) key(static_cast<int16_t>(96 + (c - '0')));
    }
    void enter() { key(13); }
    void advance(int64_t ms) { loop().advance(ms); }
    // Runs the clock on to a moment counted from an earlier reading of monotonicMs().
    void advanceTo(int64_t atMs) {
        if (atMs > loop().monotonicMs()) loop().advance(atMs - loop().monotonicMs());
    }

    // A payment opened by the server's fee start, as it leaves the screen and the flags.
    void feeStart(const std::string& id, const std::string& fee) {
        ctl("Lab_ID").setCaption(id);
        ctl("Lab_ID").setTag(id);
        ctl("Lab_Mode").setCaption("臨停");
        ctl("Lab_Pay").setCaption("0");
        ctl("Lab_NeedPay").setCaption(fee);
        ctl("Lab_NeedPay2").setCaption(fee);
        ui().Timer_ReSet().setEnabled(false);
        st().Lock = true;
        st().gPaySession = true;
        st().gPayCode = id;
    }
};

}  // namespace ps::test
