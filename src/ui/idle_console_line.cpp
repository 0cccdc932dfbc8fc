#include "ui/idle_console_line.h"

#include <string>

#include "core/outside_text.h"
#include "station/station.h"

namespace ps {

void SayBackAtIdle(Station& station) {
    std::string line = station.screen()["Lab_Message"].caption();
    for (size_t at; (at = line.find("\r\n")) != std::string::npos;) line.replace(at, 2, " / ");
    // The message line may hold the car park's text: it stays on this one console line.
    station.platform().consoleLine("back at idle: " + EscapedOutside(line));
}

}  // namespace ps
