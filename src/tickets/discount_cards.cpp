// The discount-card reader's loop. While a payment is open, a card inserted into the motorised
// reader is read on its RF module (sector 1: hours, code, state); a usable card is kept (and
// locked where the site wants it), reported as a discount and the fee asked again; a locked card
// is kept; a foreign or damaged one goes back.
#include <array>
#include <cstdio>

#include "cash/cash.h"
#include "core/outside_text.h"
#include "platform/discount_card_reader.h"
#include "platform/platform.h"
#include "reporting/reporting.h"
#include "server/server_link.h"
#include "station/command_tables.h"
#include "station/station.h"
#include "tickets/tickets.h"
#include "ui/caption_text.h"
#include "ui/customer_interface.h"
#include "ui/customer_texts.h"

namespace ps {
namespace {

constexpr uint8_t kSector = 1;
constexpr uint8_t kCardAtRf = 0x4A;
constexpr uint8_t kIntakeAllowed = 0x33;
constexpr uint8_t kIntakeRefused = 0x31;
constexpr uint8_t kModeByte2 = 0x31;
constexpr uint8_t kStopAtRf = 0x32;
constexpr uint8_t kStopIdle = 0x30;
constexpr uint8_t kRetain = 0x33;
constexpr int kPollMs = 1000;
constexpr int kTickMs = 5000;

constexpr const char* kForeignCard = "請勿放入非本公司折扣卡";
constexpr const char* kLockedCard = "此折扣卡已遭鎖定並回收";

std::string HexOf(const uint8_t* bytes, size_t n) {
    std::string out;
    char two[3];
    for (size_t i = 0; i < n; ++i) {
        std::snprintf(two, sizeof two, "%02X", bytes[i]);
        out += two;
    }
    return out;
}

}  // namespace

std::string DiscountCardNo(const std::array<uint8_t, 4>& id) {
    return HexOf(id.data(), id.size());
}

int64_t LittleEndianField(const uint8_t* bytes) {
    const uint32_t v = static_cast<uint32_t>(bytes[0]) | static_cast<uint32_t>(bytes[1]) << 8 |
                       static_cast<uint32_t>(bytes[2]) << 16 |
                       static_cast<uint32_t>(bytes[3]) << 24;
    return static_cast<int32_t>(v);
}

void Tickets::StartC310Reader() {
    Timer15().setInterval(kPollMs);
    if (mC310Handle != 0) {
        DiscountCardReader& r = discount();
        r.CRT286_Eject(mC310Handle);
        r.CRT310_CardSetting(mC310Handle, kIntakeAllowed, kModeByte2);
        r.CRT310_CardPosition(mC310Handle, kStopAtRf);
    }
    Timer15().setEnabled(true);
}

void Tickets::CloseC310Reader() {
    Timer15().setEnabled(false);
    if (mC310Handle == 0) return;
    DiscountCardReader& r = discount();
    r.CRT286_Eject(mC310Handle);
    if (station().settings().gEnC310_Prohibit == 1) {
        r.CRT310_CardSetting(mC310Handle, kIntakeRefused, kModeByte2);
    } else {
        r.CRT310_CardSetting(mC310Handle, kIntakeAllowed, kModeByte2);
        r.CRT310_CardPosition(mC310Handle, kStopIdle);
    }
}

void Tickets::exitPolling() {
    Timer15().setInterval(kPollMs);
}

void Tickets::refuseDiscountCard(const char* message) {
    discount().CRT286_Eject(mC310Handle);
    station().ui().ShowMessage2(message);
    exitPolling();
}

void Tickets::Timer15_Timer() {
    Station& s = station();
    // No tick starts while this one waits.
    Timer15().setInterval(kTickMs);
    if (mC310Handle == 0) return exitPolling();
    DiscountCardReader& r = discount();
    uint8_t s1 = 0, s2 = 0, s3 = 0;
    if (r.CRT310_GetStatus(mC310Handle, &s1, &s2, &s3) != 0 || s1 != kCardAtRf) {
        return exitPolling();
    }
    if (r.RF_DetectCard(mC310Handle) != 0) return refuseDiscountCard(kForeignCard);
    std::array<uint8_t, 4> id{};
    if (r.RF_GetCardID(mC310Handle, id.data()) != 0) return refuseDiscountCard(kForeignCard);
    gDiscountCard.CardNo = DiscountCardNo(id);
    CommandTables& tables = s.tables();
    std::array<uint8_t, 6> key = tables.gDiscountCardKey;
    // Without the site's key the sector cannot open: the card counts as damaged.
    if (!tables.gDiscountCardKeyLoaded ||
        r.RF_LoadSecKey(mC310Handle, kSector, 0, key.data()) != 0) {
        return refuseDiscountCard("折扣卡可能已經毀損4");
    }
    // Blocks 0 to 2 in turn; a field outside what the station counts in is a damaged card too:
    // hours and state are counted in 0..32767, the code is the whole field unless bit 31 is set.
    static constexpr const char* kDamaged[3] = {"折扣卡可能已經毀損3", "折扣卡可能已經毀損2",
                                                "折扣卡可能已經毀損1"};
    std::array<int64_t, 3> fields{};
    std::array<std::string*, 3> hex = {&gDiscountCard.Block0Hex, &gDiscountCard.Block1Hex,
                                       &gDiscountCard.Block2Hex};
    for (uint8_t block = 0; block < 3; ++block) {
        s.Delay(0.1);
        if (r.RF_ReadBlock(mC310Handle, kSector, block, mDiscountBlockBuf.data()) != 0)
            return refuseDiscountCard(kDamaged[block]);
        *hex[block] = HexOf(mDiscountBlockBuf.data(), mDiscountBlockBuf.size());
        fields[block] = LittleEndianField(mDiscountBlockBuf.data());
        const bool outOfRange = fields[block] < 0 || (block != 1 && fields[block] > 32767);
        if (outOfRange) {
            s.AddList3Debug(" -1 Timer15_Timer block " + std::to_string(block) + " field " +
                            std::to_string(fields[block]));
            s.WrErrLog(-1, "Timer15_Timer",
                       " discount card " + EscapedOutside(gDiscountCard.CardNo) + " block " +
                           std::to_string(block) +
                           " field out of range: " + std::to_string(fields[block]));
            return refuseDiscountCard(kDamaged[block]);
        }
    }
    gDiscountCard.Hours = static_cast<int16_t>(fields[0]);
    gDiscountCard.Code = std::to_string(fields[1]);
    gDiscountCard.State = static_cast<int16_t>(fields[2]);

    if (gDiscountCard.State != 1) {
        s.state().gCoinTimeLeft = s.settings().gCoinTime;
        r.CRT310_MovePosition(mC310Handle, kRetain);
        s.ui().ShowMessage2(kLockedCard);
        return exitPolling();
    }
    // Just after a cash credit the card waits: it stays at the reader and is read again.
    if (s.state().gCoinHoldOff > 0) return exitPolling();
    discountCardGranted();
}

void Tickets::discountCardGranted() {
    Station& s = station();
    DiscountCardReader& r = discount();
    State& st = s.state();
    if (s.settings().gEnAutoLockDiscountCard == 1) {
        std::array<uint8_t, 16> lock = s.tables().mDiscountLockBlock;
        if (r.RF_WriteBlock(mC310Handle, kSector, 2, lock.data()) != 0) {
            // The card is kept all the same; the operator must know it was not marked used.
            s.AddList3Debug(" -1 Timer15_Timer lock " + EscapedOutside(gDiscountCard.CardNo) +
                            " not written");
            s.WrErrLog(-1, "Timer15_Timer",
                       " discount card " + EscapedOutside(gDiscountCard.CardNo) +
                           " not locked: write failed");
        }
    }
    st.gCoinTimeLeft = s.settings().gCoinTime;
    r.CRT310_MovePosition(mC310Handle, kRetain);
    Timer15().setEnabled(false);
    Screen& screen = s.screen();
    const std::string input = TrimBlanks(screen["Lab_InPut"].caption());
    if (!input.empty()) st.mLastInput = input;
    s.ui().StopCashIntake("Timer15_Timer");
    const DiscountCardRecord card = gDiscountCard;
    s.guard("Timer15_Timer",
            [&] { s.reporting().SendPayInfoDiscount(card.Hours, card.CardNo, card.Code); });
    s.Delay(0.2);
    s.ui().ShowMessage2("成功折抵 " + std::to_string(card.Hours) + "小時");
    s.Delay(1);
    screen["Lab_InPut"].setCaption(st.mLastInput);
    ServerLink& server = s.server();
    const std::string query =
        "PayMoney?" + st.mLastInput + "?" + std::to_string(s.settings().gMachineID) + "?OK";
    if (server.Winsock1().state() == kSockConnected &&
        server.SendServerText(server.Winsock1(), query)) {
        return;
    }
    // The driver must not wait for a fee that cannot come: the link trouble is shown.
    s.AddList3Debug(" -1 Timer15_Timer " + EscapedOutside(query) + " not sent");
    s.WrErrLog(-1, "Timer15_Timer", " " + EscapedOutside(query) + " not sent: link down");
    s.ui().ShowMessage(std::string(texts::kLinkError));
}

}  // namespace ps
