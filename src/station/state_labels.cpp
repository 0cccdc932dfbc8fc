/*
 * Hooks three main-screen labels to their handlers, each run through the station's guard so that a
 * failure is logged instead of escaping into the screen. Lab_ID shows the ID and input labels
 * unless its caption is a ticket-card id. Lab_Mode shows Picture6 only for the car-wash caption. A
 * right click on the sensor label pulses the ticket reader's RTS line.
 */
#include "station/state_labels.h"

#include <string_view>

#include "station/station.h"
#include "tickets/tickets.h"

namespace ps {
namespace {

// A ticket-card id is eight characters; the input labels stay as they are for one.
constexpr size_t kTicketIdLength = 8;
constexpr std::string_view kCarWashMode = "洗車業務";
constexpr int kRightButton = 2;

// Counts characters by skipping UTF-8 continuation bytes (10xxxxxx). For example, two Chinese
// characters take six bytes and count as 2.
size_t CharacterCount(std::string_view utf8) {
    size_t n = 0;
    for (unsigned char c : utf8) {
        if ((c & 0xC0) != 0x80) ++n;
    }
    return n;
}

}  // namespace

void InstallStateLabelHandlers(Station& station) {
    Screen& screen = station.screen();
    screen.onChange("Lab_ID", Prop::Caption,
                    station.guarded("Lab_ID_Change", [&station] { Lab_ID_Change(station); }));
    screen.onChange("Lab_Mode", Prop::Caption,
                    station.guarded("Lab_Mode_Change", [&station] { Lab_Mode_Change(station); }));
    screen.onMouseDown("Lab_MCoin_Sensor", [&station](int button, int shift, int x, int y) {
        station.guard("Lab_MCoin_Sensor_MouseDown",
                      [&] { Lab_MCoin_Sensor_MouseDown(station, button, shift, x, y); });
    });
}

void Lab_ID_Change(Station& station) {
    Screen& screen = station.screen();
    if (CharacterCount(screen["Lab_ID"].caption()) == kTicketIdLength) return;
    screen["Lab_ID"].setVisible(true);
    screen["Lab_InPut"].setVisible(true);
}

void Lab_Mode_Change(Station& station) {
    Screen& screen = station.screen();
    screen["Picture6"].setVisible(screen["Lab_Mode"].caption() == kCarWashMode);
}

void Lab_MCoin_Sensor_MouseDown(Station& station, int button, int, int, int) {
    if (button != kRightButton) return;
    // The slot's motor runs while RTS is on: two seconds push a jammed ticket out.
    station.screen()["Lab_Message"].setCaption("嘗試排除晶片區故障問題");
    station.guard("Lab_MCoin_Sensor_MouseDown",
                  [&] { station.tickets().MSComm_M1().setRts(true); });
    // Delay keeps processing events, so other handlers can run during the pulse. RTS is lowered in
    // its own guard, so this happens even if raising it failed.
    station.Delay(2);
    station.guard("Lab_MCoin_Sensor_MouseDown",
                  [&] { station.tickets().MSComm_M1().setRts(false); });
}

}  // namespace ps
