// The fixed byte commands of the serial devices, built once at start-up: the credit-card
// terminal's acknowledgement, the CF7000 coin changer's poll, accept and stop frames, the change
// hoppers' command bytes and the discount card's key and lock block; and the free-space LED
// frame, which the server link holds because it rewrites the digits before each send. The device
// code sends them whole (Bytes() gives the text a serial port writes).
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "station/subsystem.h"

namespace ps {

// A card sector key of six bytes as the site writes it in its key file: twelve hex digits,
// blanks allowed between them; the digits in upper case, or nothing for any other text.
std::optional<std::string> SectorKeyHex(std::string_view text);

template <size_t N>
using ByteTable = std::array<uint8_t, N>;

// The bytes of a table as a serial port writes them.
template <size_t N>
std::string Bytes(const ByteTable<N>& table) {
    return std::string(table.begin(), table.end());
}

class CommandTables : public Subsystem {
  public:
    using Subsystem::Subsystem;

    // Start-up steps, each building its tables.
    void BuildCCCAckAndLEDFrame();
    void BuildCF7000Poll();
    void BuildDiscountCardTables();
    void BuildHopperCommands();
    // Also called by the settings screen's save after it has reloaded EnOneDollar.
    void BuildCF7000AcceptFrame();
    void BuildCF7000StopFrame();

    // Credit-card terminal: acknowledgement of every reply.
    ByteTable<2> mCCCAck{};
    // CF7000 coin changer: status poll, coin acceptance on, acceptance off.
    ByteTable<1> mCF7000Poll{};
    ByteTable<6> gCF7000AcceptFrame{};
    ByteTable<6> gCF7000StopFrame{};
    // Discount cards on the motorised reader: the sector key the site's cards were prepared with
    // (gDiscountCardKeyLoaded is false when the site gave none), and the value block that locks a
    // used card.
    ByteTable<6> gDiscountCardKey{};
    bool gDiscountCardKeyLoaded = false;
    ByteTable<16> mDiscountLockBlock{};
    // Change hoppers: status request (ready answers 02), start of a payout, the coin count
    // (mHopperPay[n - 1] is mHopperPay<n>, paying n coins) and the go byte (paid answers 3E).
    ByteTable<1> mHopperStatusCmd{};
    ByteTable<1> mHopperStartCmd{};
    std::array<ByteTable<1>, 10> mHopperPay{};
    ByteTable<1> mHopperGoCmd{};
};

}  // namespace ps
