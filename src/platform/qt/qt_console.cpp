#include "platform/qt/qt_console.h"

#include <iostream>

namespace ps {

void ConsoleLine(std::string_view text) {
    // Flushed at once: the console is often a pipe to a log collector, and a station that is
    // killed must not take its last lines with it.
    std::cerr << text << std::endl;
}

}  // namespace ps
