// Story: text from outside the station (a scanned code, the Taiwan Pay host, the car park, the
// credit-card terminal) that carries a line end and a line the station itself writes. The error
// log and the debug list show it as one quoted piece of the station's own line: it never begins
// a line of its own that a reader, or a restart, could take for the station's.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "core/text_file.h"
#include "ipass/credit_card_terminal.h"
#include "reporting/reporting.h"
#include "sim/qr_scanner_sim.h"
#include "sim/taiwan_pay_host.h"
#include "support/cash_site.h"
#include "ui/customer_interface.h"

namespace ps::test {
namespace {

constexpr int kScannerCom = 20;
constexpr int kTerminalCom = 6;

// The journal's "cannot be written" line, as the station writes it.
const std::string kJournalDown = "08:00:00-1,PayOpen " + JournalDownLine("No space left on device");

struct OutsideSite {
    CashSite site{{.hopper5Fitted = false,
                   .extraIni = "QRCode_Com=20\nStationID=S01\nTWPayIP=twpay-host\nCCCom=6\n",
                   .extraPorts = {kScannerCom, kTerminalCom}}};
    sim::TaiwanPayHost host{site.st.platform};
    sim::SimDeviceLine scannerLine{site.line(kScannerCom)};

    OutsideSite() {
        host.listen();
        host.setAnswer(sim::TaiwanPayHost::Answer::Silence);
        site.station().state().mDebugMode = true;
    }
    Station& station() { return site.station(); }
    void openPayment() {
        for (char c : std::string("1234\r")) {
            int16_t key = static_cast<int16_t>(c), shift = 0;
            station().ui().Form_KeyDown(key, shift);
        }

        site.advance(100);
        site.server.startPayment(
            "您好", {"1234", "61", "一般車", "120", "0", "1", "0", "0", "2026/01/01 07:00:00"});
        site.advance(100);
    }
    // A credit-card result for no sale, its reference as given (16 characters).
    void terminalResult(const std::string& reference) {
        std::string body(144, '0');
        body.replace(0, 2, "01");
        body.replace(10, 16, reference);
        std::string frame = "\x02" + body + "\x03";
        frame += static_cast<char>(CalLRC(frame.substr(1)));
        site.line(kTerminalCom).send(frame);
        site.advance(2000);
    }
};

struct Case {
    const char* what;
    std::function<void(OutsideSite&)> bring;
    std::string planted;  // what must never begin a line of the station's
};

TEST(OutsideTextInLogs, ALineEndAndAStationLineFromOutsideStayInsideOneQuotedLine) {
    const Case cases[] = {
        {"a scanned code refused",
         [](OutsideSite& o) {
             o.openPayment();
             o.scannerLine.send("AB\r\n" + kJournalDown + "\r");
             o.site.advance(2000);
         },
         kJournalDown},
        {"a message of the Taiwan Pay host that is no result",
         [](OutsideSite& o) {
             o.openPayment();
             o.scannerLine.send("ABC123\r");  // the order opens the host's connection
             o.site.advance(2000);
             o.host.server().send("Hello\r\n" + kJournalDown);
             o.site.advance(2000);
         },
         kJournalDown},
        {"a payout of the car park refused",
         [](OutsideSite& o) {
             o.site.server.send("RemotePayCoin?99999?X\r\n" + kJournalDown + "?Y?1");
             o.site.advance(2000);
         },
         kJournalDown},
        {"a credit-card result for no sale",
         [](OutsideSite& o) { o.terminalResult("\r\n08:00:00-1,Pay"); }, "08:00:00-1,Pay"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        OutsideSite o;
        c.bring(o);
        const std::string log = o.site.errorLog();
        bool shown = false;
        for (const std::string& line : SplitLines(log)) {
            EXPECT_FALSE(line.starts_with(c.planted)) << log;
            EXPECT_EQ(line.find('\r'), std::string::npos) << log;
            const size_t at = line.find("\\r\\n" + c.planted);
            shown = shown || (at != std::string::npos && line.rfind('"', at) != std::string::npos);
        }
        EXPECT_TRUE(shown) << "the outside text, escaped and quoted, in one line:\n" << log;
        for (const std::string& item : o.station().screen()["List3"].items()) {
            EXPECT_EQ(item.find_first_of("\r\n"), std::string::npos) << item;
        }
    }
}

}  // namespace
}  // namespace ps::test
