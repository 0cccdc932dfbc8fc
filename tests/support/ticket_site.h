// A station started as in a car park with entrance tickets: the contactless ticket reader, the
// card intake module and the discount-card reader simulated and fitted, the site's two key files
// in the program folder, coin acceptors of 10 dollars (COM1) and 50 dollars (COM2) and the
// simulated central server. Debug mode is on, so the trace lines of the ticket handlers can be read
// from the debug list.
#pragma once

#include <array>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "core/error_log.h"
#include "core/text_file.h"
#include "scenarios/scenario.h"
#include "sim/card_intake_sim.h"
#include "sim/coin_acceptor_sim.h"
#include "sim/discount_card_reader_sim.h"
#include "sim/ticket_reader_sim.h"
#include "support/whole_file.h"
#include "tickets/tickets.h"

namespace ps::test {

inline constexpr std::array<uint8_t, 6> kSiteDiscountKey = {0x11, 0x22, 0x33, 0x44, 0x55, 0x66};
inline constexpr const char* kStartPay50 =
    "StartPay?T100?125?停車費?50?0?1?0?0?2026/01/01 06:00:00";

struct TicketSite {
    // clientIni: more [Client] lines; keys: whether the site's key files are there; siteId: the
    // car park's id that starts block 24 of its tickets.
    explicit TicketSite(const std::string& clientIni, bool keys = true,
                        const std::string& siteId = "0001")
        : s("[Server]\nIP=127.0.0.1\n[Client]\nMachineID=1\nCoinTime=30\nshowtime=10\n"
            "2244ID=" +
            siteId + "\nCoinCom=1\nCoinCom2=2\n" + clientIni) {
        if (keys) {
            std::ofstream(s.file("TicketCard.key")) << "A0A1A2A3A4A5\r\nB0 B1 B2 B3 B4 B5\r\n";
            std::ofstream(s.file("DiscountCard.key")) << "112233445566\r\n";
        }
        s.platform.fitTicketReader(&reader);
        s.platform.fitCardIntake(&intake);
        s.platform.fitDiscountCardReader(&discount);
        coin10 =
            std::make_unique<sim::CoinAcceptor>(s.platform.serial().plug(1), s.platform.loop(), 10);
        coin50 =
            std::make_unique<sim::CoinAcceptor>(s.platform.serial().plug(2), s.platform.loop(), 50);
    }
    bool start() {
        if (!s.start()) return false;
        s.station().state().mDebugMode = true;
        return true;
    }
    Tickets& tickets() { return s.station().tickets(); }
    State& st() { return s.station().state(); }
    std::vector<std::string> sent(const std::string& command) {
        return s.server.messagesStartingWith(command);
    }
    // Debug-list lines that contain the text.
    size_t traces(const std::string& text) {
        size_t n = 0;
        for (const auto& line : s.screen()["List3"].items())
            if (line.find(text) != std::string::npos) ++n;
        return n;
    }
    std::string errorLog() {
        std::string all;
        if (auto lines = ReadBig5Lines(ErrorLogPath(s.dir.path(), s.platform.loop().now())))
            for (const auto& l : *lines) all += l + "\n";
        return all;
    }
    // What the fee query for this ticket reads.
    static std::string Query(const sim::TicketCard& t) {
        return "PayMoneyMifare?" + t.serial.substr(0, 8) + "?" + t.block24 + "-" + t.block25 +
               "?1?OK";
    }

    Scenario s;
    sim::TicketReaderSim reader;
    sim::CardIntakeSim intake{reader};
    sim::DiscountCardReaderSim discount;
    std::unique_ptr<sim::CoinAcceptor> coin10, coin50;
};

}  // namespace ps::test
