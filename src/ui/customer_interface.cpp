#include "ui/customer_interface.h"

#include <filesystem>

#include "station/station.h"
#include "tickets/tickets.h"
#include "ui/touch_keypad.h"

namespace ps {

namespace {

struct TimerDesign {
    std::string_view name;
    int intervalMs;
};

// The customer interface's timers with their design intervals; all are off at load.
// Timer_ReSet gets its interval (showtime seconds) at start-up and never fires before that.
constexpr TimerDesign kTimerReSet{"Timer_ReSet", 0};
constexpr TimerDesign kTimer4{"Timer4", 5000};
constexpr TimerDesign kTimer8{"Timer8", 2000};
constexpr TimerDesign kTimer10{"Timer10", 3000};
constexpr TimerDesign kTimer16{"Timer16", 1000};
constexpr TimerDesign kTimer22{"Timer22", 8000};
constexpr TimerDesign kTimer26{"Timer26", 500};
constexpr TimerDesign kTimer27{"Timer27", 500};
constexpr TimerDesign kTouchTimer1{"frm_Touch.Timer1", 5000};
constexpr TimerDesign kTimer3{"Timer3", 1000};

}  // namespace

CustomerInterface::CustomerInterface(Station& station) : Subsystem(station) {
    auto make = [this](const TimerDesign& d, void (CustomerInterface::*tick)()) {
        auto t = this->station().loop().createTimer(std::string(d.name));
        t->setInterval(d.intervalMs);
        t->onTick(this->station().guarded(std::string(d.name) + "_Timer",
                                          [this, tick] { (this->*tick)(); }));
        return t;
    };
    timerReSet_ = make(kTimerReSet, &CustomerInterface::Timer_ReSet_Timer);
    timer4_ = make(kTimer4, &CustomerInterface::Timer4_Timer);
    timer8_ = make(kTimer8, &CustomerInterface::Timer8_Timer);
    timer10_ = make(kTimer10, &CustomerInterface::Timer10_Timer);
    timer16_ = make(kTimer16, &CustomerInterface::Timer16_Timer);
    timer22_ = make(kTimer22, &CustomerInterface::Timer22_Timer);
    timer26_ = make(kTimer26, &CustomerInterface::Timer26_Timer);
    timer27_ = make(kTimer27, &CustomerInterface::Timer27_Timer);
    touchTimer1_ = make(kTouchTimer1, &CustomerInterface::frm_Touch_Timer1_Timer);
    timer3_ = make(kTimer3, &CustomerInterface::Timer3_Timer);
    touch_ = std::make_unique<TouchScreen>(station, *this);
    ConnectKeySources();

    // The label change events of the main screen that belong to the customer interface.
    station.screen().onChange(
        "Lab_Message", Prop::Caption,
        station.guarded("Lab_Message_Change", [this] { Lab_Message_Change(); }));
    station.screen().onChange("Label36", Prop::Caption,
                              station.guarded("Label36_Change", [this] { Label36_Change(); }));
    // The main screen's clicks that belong to the customer interface.
    station.screen().onClick("Lab_Message",
                             station.guarded("Lab_Message_Click", [this] { Lab_Message_Click(); }));
    station.screen().onClick("Picture1",
                             station.guarded("Picture1_Click", [this] { Picture1_Click(); }));
    station.screen().onClick("Label13",
                             station.guarded("Label13_Click", [this] { Label13_Click(); }));
}

CustomerInterface::~CustomerInterface() = default;

Screen& CustomerInterface::screen() {
    return station().screen();
}
Control& CustomerInterface::ctl(std::string_view name) {
    return station().screen()[name];
}
State& CustomerInterface::state() {
    return station().state();
}
const Settings& CustomerInterface::settings() {
    return station().settings();
}

void CustomerInterface::OnReturnToIdle() {
    // A Timer16 left running would bring the frame up in a later transaction, sending
    // "LogOut?" and opening the gate for the wrong car.
    timer16_->setEnabled(false);
    gateOpenedFor_.reset();
    ReleaseCodeReader();
}

Timer& CustomerInterface::Timer3() {
    return *timer3_;
}
// Made on first use, with their receive events; the start-up opens them.
SerialPort& CustomerInterface::MSComm_Matel() {
    if (!mscommMatel_) {
        lazyPort(mscommMatel_).onReceive(station().guarded("MSComm_Matel_OnComm", [this] {
            MSComm_Matel_OnComm();
        }));
    }
    return *mscommMatel_;
}
SerialPort& CustomerInterface::MSComm4() {
    if (!mscomm4_) {
        lazyPort(mscomm4_).onReceive(
            station().guarded("MSComm4_OnComm", [this] { MSComm4_OnComm(); }));
    }
    return *mscomm4_;
}

}  // namespace ps
