#include "ui/idle_console_line.h"

#include <string>

#include "station/station.h"

namespace ps {

void SayBackAtIdle(Station& station) {
    std::string line = station.screen()["Lab_Message"].caption();
    for (size_t at; (at = line.find("\r\n")) != std::string::npos;) line.replace(at, 2, " / ");
    station.platform().consoleLine("back at idle: " + line);
}

}  // namespace ps
