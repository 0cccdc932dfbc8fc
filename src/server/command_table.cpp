/*
 * Holds a fixed table of the 32 server commands, and ServerCommands and FindServerCommand are the
 * only ways to reach it. Each row joins a command name and the last field it reads to a
 * captureless lambda, which converts to the plain function pointer CommandRow expects and hands
 * the Station and the parsed command to the owning subsystem. The dispatcher looks a message's
 * name up here and runs the row it gets back. The table is constexpr and lives in static storage,
 * so every span and row pointer handed out stays valid for the whole run.
 */
#include "server/command_table.h"

#include <array>

#include "cash/cash.h"
#include "station/station.h"
#include "easycard/easycard.h"
#include "einvoice/einvoice.h"
#include "ipass/ipass.h"
#include "printing/printing.h"
#include "server/server_link.h"

namespace ps {
namespace {

// Order matters only in that the first equal name wins; no two names are equal.
// "ShowInvocieSN" (sic) and "ShowInvoiceSN" are two commands with one effect.
constexpr std::array<CommandRow, 32> kCommands = {{
    {"PrintCheckData", kWholeMessage,
     [](Station& s, const ServerCommand& c) { s.printing().cmdPrintCheckData(c); }},
    {"ShowInvocieSN", 1,
     [](Station& s, const ServerCommand& c) { s.eInvoice().cmdShowInvoiceSN(c); }},
    {"ReTryEInvoice", 9,
     [](Station& s, const ServerCommand& c) { s.eInvoice().cmdReTryEInvoice(c); }},
    {"R_PrintEInvoice", 2,
     [](Station& s, const ServerCommand& c) { s.eInvoice().cmdR_PrintEInvoice(c); }},
    {"Re_PrintEInvoice", 2,
     [](Station& s, const ServerCommand& c) { s.eInvoice().cmdRe_PrintEInvoice(c); }},
    {"PrintAgainEInvoice", 2,
     [](Station& s, const ServerCommand& c) { s.eInvoice().cmdPrintAgainEInvoice(c); }},
    {"R_EInvoiceNoPaper", 2,
     [](Station& s, const ServerCommand& c) { s.eInvoice().cmdR_EInvoiceNoPaper(c); }},
    {"R_EInvoiceLove", 2,
     [](Station& s, const ServerCommand& c) { s.eInvoice().cmdR_EInvoiceLove(c); }},
    {"PrintEInvoice", 1,
     [](Station& s, const ServerCommand& c) { s.eInvoice().cmdPrintEInvoice(c); }},
    {"EInvoiceNoPaper", 1,
     [](Station& s, const ServerCommand& c) { s.eInvoice().cmdEInvoiceNoPaper(c); }},
    {"EInvoiceLove", 1,
     [](Station& s, const ServerCommand& c) { s.eInvoice().cmdEInvoiceLove(c); }},
    {"EInvoiceErrMsg", 7,
     [](Station& s, const ServerCommand& c) { s.eInvoice().cmdEInvoiceErrMsg(c); }},
    {"StartPrintOldInvoice", 1,
     [](Station& s, const ServerCommand& c) { s.printing().cmdStartPrintOldInvoice(c); }},
    {"ShowInvoiceSN", 1,
     [](Station& s, const ServerCommand& c) { s.eInvoice().cmdShowInvoiceSN(c); }},
    {"IPassBLUserRespone", 1,
     [](Station& s, const ServerCommand& c) { s.ipass().cmdIPassBLUserRespone(c); }},
    {"EMBLUserRespone", 2,
     [](Station& s, const ServerCommand& c) { s.easyCard().cmdEMBLUserRespone(c); }},
    {"CheckLive", 0, [](Station& s, const ServerCommand& c) { s.server().cmdCheckLive(c); }},
    {"RePrintData", 1, [](Station& s, const ServerCommand& c) { s.printing().cmdRePrintData(c); }},
    {"CoinCount", 0, [](Station& s, const ServerCommand& c) { s.server().cmdCoinCount(c); }},
    {"SpaceData", 3, [](Station& s, const ServerCommand& c) { s.server().cmdSpaceData(c); }},
    {"RemotePayCoin", 4, [](Station& s, const ServerCommand& c) { s.cash().cmdRemotePayCoin(c); }},
    {"ShowMessage", 1, [](Station& s, const ServerCommand& c) { s.server().cmdShowMessage(c); }},
    {"ShowPayInfo", 0, [](Station&, const ServerCommand&) {}},  // accepted and ignored
    {"StartPay", 10, [](Station& s, const ServerCommand& c) { s.cash().cmdStartPay(c); }},
    {"RePayInfo", 3,
     [](Station& s, const ServerCommand& c) { s.server().RePayInfo(c.fields(), c.socket()); }},
    {"RePayInfoMifare", 3,
     [](Station& s, const ServerCommand& c) {
         // RePayInfo and RePayInfoMifare get the split fields and the reply socket directly, not
         // the ServerCommand object, unlike the cmd-style rows.
         s.server().RePayInfoMifare(c.fields(), c.socket());
     }},
    {"RePayInfo2", 0, [](Station& s, const ServerCommand& c) { s.server().cmdRePayInfo2(c); }},
    {"PVoice", 1, [](Station& s, const ServerCommand& c) { s.server().cmdPVoice(c); }},
    {"GetPhotoWeb", 1, [](Station& s, const ServerCommand& c) { s.server().cmdGetPhotoWeb(c); }},
    {"OpenDoor", 0, [](Station& s, const ServerCommand& c) { s.server().cmdOpenDoor(c); }},
    {"RevIPassSuccess", 1,
     [](Station& s, const ServerCommand& c) { s.ipass().cmdRevIPassSuccess(c); }},
    {"GetIPassLog", 1, [](Station& s, const ServerCommand& c) { s.ipass().cmdGetIPassLog(c); }},
}};

}  // namespace

// Returns a view of the static table, not a copy. Callers can walk all 32 rows in table order.
std::span<const CommandRow> ServerCommands() {
    return kCommands;
}

// Does a linear scan of the 32 rows, which is cheap at this size and needs no index kept in step
// with the table.
const CommandRow* FindServerCommand(std::string_view name) {
    for (const auto& row : kCommands) {
        // The comparison is an exact string_view match: "showinvoicesn" matches no row, while
        // "ShowInvocieSN" and "ShowInvoiceSN" each find their own row.
        if (row.name == name) return &row;
    }
    // A name with no row gives null; Dispatch then drops the message without writing an error log
    // line.
    return nullptr;
}

}  // namespace ps
