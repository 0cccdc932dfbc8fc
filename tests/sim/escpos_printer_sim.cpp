/*
 * Reads every byte the station writes, one at a time. Bytes outside a command collect as Big5 text
 * until an LF turns them into a UTF-8 paper line. DLE, GS or ESC starts a command that gathers in
 * command_ until its shape is complete. Status requests DLE EOT n are counted and answered from
 * the scripted state after kReplyMs. Cuts, Code39 codes and raster pictures become markers on
 * paper_; pictures are also kept in pictures_ and passed to onPicture_.
 */
#include "sim/escpos_printer_sim.h"

#include "platform/text_codec.h"

namespace ps::sim {

namespace {
constexpr int kReplyMs = 20;
constexpr uint8_t kDle = 0x10, kEot = 0x04, kGs = 0x1D, kEsc = 0x1B;
}  // namespace

// Delegates to the DeviceLine constructor with a heap-allocated adapter, then gives that adapter
// to ownLine_ so it is destroyed with the printer.
EscPosPrinter::EscPosPrinter(SimSerialDevice& line) : EscPosPrinter(*new SimDeviceLine(line)) {
    ownLine_.reset(&line_);
}

EscPosPrinter::EscPosPrinter(DeviceLine& line) : line_(line) {
    // The station's writes reach byte() through written() by this callback, which captures this.
    line_.onWrite([this](const std::string& bytes) { written(bytes); });
}

// Markers are filtered by their text, so a printed line that itself reads "[cut]" or starts with
// "[code39 " or "[picture " is left out too.
std::vector<std::string> EscPosPrinter::lines() const {
    std::vector<std::string> out;
    for (const auto& p : paper_)
        if (p != "[cut]" && !p.starts_with("[code39 ") && !p.starts_with("[picture "))
            out.push_back(p);
    return out;
}

void EscPosPrinter::written(const std::string& bytes) {
    for (char c : bytes) byte(static_cast<uint8_t>(c));
}

void EscPosPrinter::endLine() {
    // Text is decoded only here; bytes still in text_ stay off the paper until an LF arrives.
    paper_.push_back(Big5ToUtf8(text_));
    text_.clear();
}

uint8_t EscPosPrinter::statusByte(int n) const {
    // Only the flag for request n changes the byte: n 4 with nearEnd and paperEnd gives 0x12 |
    // 0x0C | 0x60 = 0x7E.
    uint8_t b = 0x12;  // bits 1 and 4 are always set
    if (n == 2 && state_.coverOpen) b |= 0x04;
    if (n == 3 && state_.paperNotPositioned) b |= 0x08;
    if (n == 4 && state_.nearEnd) b |= 0x0C;
    if (n == 4 && state_.paperEnd) b |= 0x60;
    return b;
}

void EscPosPrinter::byte(uint8_t b) {
    if (!command_.empty()) {
        command_ += static_cast<char>(b);
        const auto c = [&](size_t i) { return static_cast<uint8_t>(command_[i]); };
        // A DLE command always ends at three bytes, and it is counted even when answers is off or
        // n is outside 1 to 4.
        if (c(0) == kDle && command_.size() == 3) {
            ++statusRequests_;
            if (state_.answers && c(1) == kEot && c(2) >= 1 && c(2) <= 4)
                line_.send(std::string(1, static_cast<char>(statusByte(c(2)))), kReplyMs);
            command_.clear();
        } else if (c(0) == kGs && command_.size() >= 3 && c(1) == 'V') {
            paper_.push_back("[cut]");
            command_.clear();
        } else if (c(0) == kGs && c(1) == 'k' && command_.size() >= 4 &&
                   command_.size() == 4u + c(3)) {
            paper_.push_back("[code39 " + command_.substr(4) + "]");
            command_.clear();
        } else if (c(0) == kGs && c(1) == 'v') {
            // GS v 0 m xL xH yL yH and x bytes a row for y rows.
            if (command_.size() < 8) return;
            MonoImage picture;
            // xL 2 and xH 0 give 16 pixels a row; the command ends once stride() times height data
            // bytes follow the 8-byte header.
            picture.width = (c(4) + 256 * c(5)) * 8;
            picture.height = c(6) + 256 * c(7);
            if (command_.size() < 8u + static_cast<size_t>(picture.stride() * picture.height))
                return;
            picture.rows.assign(command_.begin() + 8, command_.end());
            // The marker number is the picture's index, taken before it is appended.
            paper_.push_back("[picture " + std::to_string(pictures_.size()) + "]");
            pictures_.push_back(std::move(picture));
            command_.clear();
            if (onPicture_) onPicture_(static_cast<int>(pictures_.size()) - 1, pictures_.back());
        } else if ((c(0) == kGs || c(0) == kEsc) && command_.size() >= 3 && c(1) != 'k') {
            command_.clear();  // another command of three bytes: nothing printed
        }
        return;
    }
    if (b == kDle || b == kGs || b == kEsc) {
        command_ = std::string(1, static_cast<char>(b));
        return;
    }
    if (b == '\n') {
        endLine();
        return;
    }
    text_ += static_cast<char>(b);
}

}  // namespace ps::sim
