#include "station/command_tables.h"

#include <cctype>
#include <string_view>

#include "cash/change_hopper.h"
#include "core/conversions.h"
#include "core/text_file.h"
#include "server/server_link.h"
#include "station/station.h"

namespace ps {
namespace {

constexpr ByteTable<2> kCCCAck = {0x06, 0x06};
constexpr ByteTable<9> kLEDFrame = {0x6D, 0x6D, 0x00, 0x00, 0x00, 0x00, 0x7F, 0x00, 0x00};
constexpr ByteTable<1> kCF7000Poll = {0x01};

// A MIFARE Classic value block holding 0 at address 0: value, inverted value, value, then the
// address, inverted, plain and inverted again.
constexpr ByteTable<16> kDiscountLockBlock = {0x00, 0x00, 0x00, 0x00, 0xFF, 0xFF, 0xFF, 0xFF,
                                              0x00, 0x00, 0x00, 0x00, 0x00, 0xFF, 0x00, 0xFF};

// CF7000 frames: the command byte 0C, the coin-enable word and the fixed word 00 0F (as hex
// text), then a check byte: the byte sum of the two words. The command byte is not summed. Bit 0
// of the enable word's low byte is the 5-dollar coin.
enum class CF7000Frame { Accept, AcceptOneDollar, Stop };
struct CF7000FrameRow {
    CF7000Frame frame;
    std::string_view words;
};
constexpr uint8_t kCF7000Command = 0x0C;
constexpr CF7000FrameRow kCF7000Frames[] = {
    {CF7000Frame::Accept, "000E000F"},
    {CF7000Frame::AcceptOneDollar, "000F000F"},
    {CF7000Frame::Stop, "0000000F"},
};

ByteTable<6> BuildCF7000Frame(CF7000Frame which) {
    ByteTable<6> out{};
    for (const auto& row : kCF7000Frames) {
        if (row.frame != which) continue;
        const std::string words = HexToBytes(row.words);
        out[0] = kCF7000Command;
        for (size_t i = 0; i < 4; ++i) out[i + 1] = static_cast<uint8_t>(words.at(i));
        // The sum check gives one or two hex digits; read as a number it is the check byte.
        out[5] = static_cast<uint8_t>(std::stoi(Schecksum(row.words), nullptr, 16));
    }
    return out;
}

// The site's discount-card key: six bytes as twelve hex digits (blanks allowed between them) on
// the first line of DiscountCard.key in the program folder. The key stays out of the program so
// that it is not given away with it.
constexpr std::string_view kDiscountCardKeyFile = "DiscountCard.key";

bool ParseKey(std::string_view text, ByteTable<6>& key) {
    const auto hex = SectorKeyHex(text);
    if (!hex) return false;
    const std::string bytes = HexToBytes(*hex);
    for (size_t i = 0; i < key.size(); ++i) key[i] = static_cast<uint8_t>(bytes.at(i));
    return true;
}

}  // namespace

std::optional<std::string> SectorKeyHex(std::string_view text) {
    std::string hex;
    for (char c : text) {
        if (c == ' ' || c == '\t' || c == '\r') continue;
        if (HexDigitValue(c) < 0) return std::nullopt;
        hex += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    if (hex.size() != 12) return std::nullopt;
    return hex;
}

void CommandTables::BuildCCCAckAndLEDFrame() {
    mCCCAck = kCCCAck;
    station().server().mLEDFrame = kLEDFrame;
}

void CommandTables::BuildCF7000Poll() {
    mCF7000Poll = kCF7000Poll;
}

void CommandTables::BuildDiscountCardTables() {
    mDiscountLockBlock = kDiscountLockBlock;
    gDiscountCardKeyLoaded = false;
    const auto file = station().path(kDiscountCardKeyFile);
    std::error_code ec;
    if (!std::filesystem::exists(file, ec)) return;  // a site without discount cards
    std::string why;
    auto lines = ReadBig5Lines(file, kKeyFileLimit, &why);
    ByteTable<6> key{};
    if (lines && !lines->empty() && ParseKey(lines->front(), key)) {
        gDiscountCardKey = key;
        gDiscountCardKeyLoaded = true;
        return;
    }
    station().AddList3Debug(" -1 Form_Load DiscountCard.key");
    station().WrErrLog(-1, "Form_Load",
                       why.empty() ? " DiscountCard.key holds no key of twelve hex digits"
                                   : " DiscountCard.key cannot be read (" + why +
                                         "): no discount card key is loaded");
}

void CommandTables::BuildHopperCommands() {
    // The bytes are the change hoppers' own, defined once with their driver.
    static_assert(std::size(kHopperCountBytes) == std::tuple_size_v<decltype(mHopperPay)>);
    mHopperStatusCmd = {kHopperStatusCmd};
    mHopperStartCmd = {kHopperStartCmd};
    mHopperGoCmd = {kHopperGoCmd};
    for (size_t i = 0; i < mHopperPay.size(); ++i) mHopperPay[i] = {kHopperCountBytes[i]};
}

void CommandTables::BuildCF7000AcceptFrame() {
    gCF7000AcceptFrame =
        BuildCF7000Frame(station().settings().gEnOneDollar == 1 ? CF7000Frame::AcceptOneDollar
                                                                : CF7000Frame::Accept);
}

void CommandTables::BuildCF7000StopFrame() {
    gCF7000StopFrame = BuildCF7000Frame(CF7000Frame::Stop);
}

}  // namespace ps
