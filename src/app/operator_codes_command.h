// paystation --operator-codes [--home DIR] [--date YYYY-MM-DD]: prints the day's three date codes
// of the site's [Client] DateCodeKey for the service staff. It reads that one key of Client.ini
// and nothing else, and starts nothing: no window, no port, no lock on the program folder.
#pragma once

#include <optional>

namespace ps {

// The exit status of the command, or nullopt when the command line does not ask for the codes.
std::optional<int> RunOperatorCodesCommand(int argc, char** argv);

}  // namespace ps
