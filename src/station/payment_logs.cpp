#include "station/payment_logs.h"

#include "station/own_logs.h"
#include "station/station.h"
#include "ui/customer_texts.h"

namespace ps {
namespace {

struct PaymentLogKind {
    std::string_view writer;
    std::string_view prefix;
};
constexpr PaymentLogKind kCoins{"WrToLog", ""};
constexpr PaymentLogKind kMemberCoins{"WrToLog_Member", "Mem_Coin_"};
constexpr PaymentLogKind kNotes{"WrToPaperLog", "Paper_"};
constexpr PaymentLogKind kMemberNotes{"WrToPaperLog_Member", "Mem_Paper_"};
constexpr PaymentLogKind kCreditCard{"WrToCCCLog", "CCC_"};

}  // namespace

std::filesystem::path PaymentLogPath(const std::filesystem::path& home, std::string_view prefix,
                                     const DateTime& at) {
    const std::string name = std::string(prefix) + std::to_string(at.year) + "_" +
                             std::to_string(at.month) + "_" + std::to_string(at.day) + ".Log";
    return home / "PayLog" / name;
}

std::string PaymentLogTime(const DateTime& at) {
    return std::to_string(at.year) + "/" + std::to_string(at.month) + "/" + std::to_string(at.day) +
           " " + at.format("HH:mm:ss");
}

void PaymentLogs::write(std::string_view writer, std::string_view prefix, const std::string& text) {
    // One reading of the clock names the file and stamps the line, so a line written at midnight
    // cannot land in the other day's file.
    const DateTime now = station().loop().now();
    const std::string line = PaymentLogTime(now) + "  " + text;
    // The folder is made by the start-up; the writers never make it.
    const auto file = PaymentLogPath(station().home(), prefix, now);
    std::string reason;
    if (station().ownLogs().PaymentLogLine(file, line, reason)) return station().SayMovedAside();
    // The money was taken all the same: the line waits for the disk, and the operator finds it
    // in the error log meanwhile.
    station().AddList3Debug(" -1 " + std::string(writer) + " " + line);
    station().WrErrLog(-1, writer, " payment log not written (" + reason + "): " + line);
}

void PaymentLogs::WrToLog(const std::string& text) {
    write(kCoins.writer, kCoins.prefix, text);
}

void PaymentLogs::WrToLog_Member(const std::string& text) {
    write(kMemberCoins.writer, kMemberCoins.prefix, text);
}

void PaymentLogs::WrToPaperLog(const std::string& text) {
    write(kNotes.writer, kNotes.prefix, text);
}

void PaymentLogs::WrToPaperLog_Member(const std::string& text) {
    write(kMemberNotes.writer, kMemberNotes.prefix, text);
}

void PaymentLogs::WrToLogOfMode(std::string_view mode, const std::string& text) {
    const PaymentLogKind& kind = mode == texts::kMonthlyMode ? kMemberCoins : kCoins;
    write(kind.writer, kind.prefix, text);
}

void PaymentLogs::WrToPaperLogOfMode(std::string_view mode, const std::string& text) {
    const PaymentLogKind& kind = mode == texts::kMonthlyMode ? kMemberNotes : kNotes;
    write(kind.writer, kind.prefix, text);
}

void PaymentLogs::WrToCCCLog(const std::string& what, const std::string& id,
                             const std::string& detail) {
    write(kCreditCard.writer, kCreditCard.prefix, what + "   " + id + "   " + detail);
}

}  // namespace ps
