// The media command interpreter: the station asks for its sounds in command strings ("open",
// "play", "close" and a device name); the voice files go to the platform's sound output, and
// every command is kept as the record of what was asked.
#include <filesystem>

#include "core/outside_text.h"
#include "station/station.h"
#include "ui/customer_interface.h"

namespace ps {

namespace {

// The record keeps the newest commands; a station that runs for months must not grow it.
constexpr size_t kMciRecordSize = 200;

}  // namespace

void CustomerInterface::mciSendString(const std::string& command) {
    mciCommands_.push_back(command);
    if (mciCommands_.size() > kMciRecordSize) mciCommands_.pop_front();

    const size_t blank = command.find(' ');
    const std::string verb = command.substr(0, blank);
    const std::string device =
        blank == std::string::npos ? std::string() : command.substr(blank + 1);
    if (device.empty()) return;  // names nothing: fails, as a command without a device does

    std::error_code ec;
    Audio& audio = station().platform().audio();
    if (verb == "open") {
        if (std::filesystem::is_regular_file(device, ec)) mciOpen_ = device;
    } else if (verb == "play") {
        if (device == mciOpen_ && !audio.play(device)) {
            station().AddList3Debug(" -1 mciSendString no sound output for " +
                                    QuotedOutside(device));
        }
    } else if (verb == "close") {
        if (device == mciOpen_) {
            audio.stop();
            mciOpen_.clear();
        }
    }
    // Commands of other devices (the advert window "MyAVI") are kept in the record only.
}

}  // namespace ps
