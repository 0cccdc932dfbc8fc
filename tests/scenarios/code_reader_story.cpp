// Story: a site whose drivers bring their codes to the serial code reader. A driver's code too
// short to be one is refused with its message; the reader takes no other code while that message
// stands (one transaction, one code), and takes the next driver's code once the station is back at
// idle, however the station got there: the reader is never left locked.
#include <gtest/gtest.h>

#include "scenarios/scenario.h"
#include "sim/code_reader_sim.h"
#include "sim/device_line.h"

namespace ps::test {
namespace {

constexpr int kCodeReaderCom = 21;

struct CodeReaderSite {
    Scenario s{"[Server]\nIP=127.0.0.1\n[Client]\nMachineID=1\nCardReader=21\nStrMin=4\n"};
    sim::SimDeviceLine line{s.device(kCodeReaderCom)};
    sim::CodeReader reader{line};

    std::vector<std::string> queries() { return s.server.messagesStartingWith("PayMoney?"); }
};

TEST(CodeReaderStory, AShortCodeNeverLeavesTheReaderLocked) {
    struct Case {
        double after;  // seconds from the short code to the next driver's code
        bool taken;    // the code is asked for
    };
    const Case cases[] = {
        {3, false},  // the short code's message still stands
        {20, true},
        {60, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.after);
        CodeReaderSite site;
        ASSERT_TRUE(site.s.start());
        site.s.seconds(12);  // the start-up's message has given way to the idle prompt
        site.reader.read("AB");
        site.s.seconds(c.after);
        site.reader.read("GOOD1234");
        site.s.seconds(2);
        EXPECT_EQ(site.queries().size(), c.taken ? 1u : 0u);
        // The car park never answers: back at idle after its query, the reader takes the next.
        site.s.seconds(30);
        site.reader.read("NEXT5678");
        site.s.seconds(2);
        const auto asked = site.queries();
        EXPECT_EQ(asked.empty() ? "" : asked.back(), "PayMoney?NEXT5678?1?OK");
    }
}

}  // namespace
}  // namespace ps::test
