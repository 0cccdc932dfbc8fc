// A simulated ESC/POS thermal printer (the e-invoice printer): decodes what the station sends
// into printed lines (Big5 turned back into UTF-8), cuts and Code39 bar codes, and answers the
// real-time status requests DLE EOT 1 to 4 with the bytes of its scripted state.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/einvoice_proof.h"
#include "sim/device_line.h"

namespace ps::sim {

class EscPosPrinter {
  public:
    struct State {
        bool answers = true;
        bool coverOpen = false;
        bool paperNotPositioned = false;
        bool nearEnd = false;
        bool paperEnd = false;
    };

    explicit EscPosPrinter(SimSerialDevice& line);
    explicit EscPosPrinter(DeviceLine& line);

    void setState(State s) { state_ = s; }
    // The paper as printed: the text before each LF (an empty text for a feed of its own),
    // "[cut]" for a cut, "[code39 DATA]" for a bar code and "[picture N]" for the N-th raster
    // picture (GS v 0), in order.
    const std::vector<std::string>& paper() const { return paper_; }
    // The printed lines alone, without cuts and bar codes.
    std::vector<std::string> lines() const;
    int statusRequests() const { return statusRequests_; }
    // The raster pictures printed, in order.
    const std::vector<MonoImage>& pictures() const { return pictures_; }
    void clear() { paper_.clear(), pictures_.clear(), statusRequests_ = 0; }
    // Told of each raster picture as it is printed, with its number.
    void onPicture(std::function<void(int, const MonoImage&)> fn) { onPicture_ = std::move(fn); }

  private:
    void written(const std::string& bytes);
    void byte(uint8_t b);
    void endLine();
    uint8_t statusByte(int n) const;

    std::unique_ptr<DeviceLine> ownLine_;
    DeviceLine& line_;
    State state_;
    std::vector<std::string> paper_;
    std::vector<MonoImage> pictures_;
    std::function<void(int, const MonoImage&)> onPicture_;
    std::string text_;     // Big5 bytes of the line being printed
    std::string command_;  // bytes of a command being read
    int statusRequests_ = 0;
};

}  // namespace ps::sim
