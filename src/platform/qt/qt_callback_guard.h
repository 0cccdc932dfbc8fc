// The last resort round every callback the Qt platform delivers. Qt cannot carry an exception
// through its event loop (it would end the program), so anything a timer, port or socket
// callback lets escape is caught here and written to the console, and the station goes on.
#pragma once

#include <exception>
#include <string>
#include <string_view>

#include "core/outside_text.h"
#include "platform/qt/qt_console.h"

namespace ps {

template <class Fn>
void RunCallback(std::string_view what, Fn&& fn) noexcept {
    try {
        fn();
    } catch (const std::exception& e) {
        ConsoleLine("uncaught failure in " + std::string(what) + ": " + QuotedOutside(e.what()));
    } catch (...) {
        ConsoleLine("uncaught failure in " + std::string(what) + ": unknown failure");
    }
}

}  // namespace ps
