// The hourglass of the EasyCard reader's exchanges: busy while the station waits for the reader's
// reply, the usual pointer again when the reply is in, when none comes and when the port is shut.
#include <gtest/gtest.h>

#include <algorithm>

#include "easycard/easycard.h"
#include "sim/easycard_reader_sim.h"
#include "support/link_fixture.h"

namespace ps::test {
namespace {

using Op = sim::EasyCardReader::Op;
using Answer = sim::EasyCardReader::Answer;

constexpr const char* kIni = "[Client]\nEMCom=7\n";

TEST(EMBusyPointer, BusyWhileTheReaderAnswersUsualAfterAlsoWhenNoReplyComes) {
    for (bool silent : {false, true}) {
        SCOPED_TRACE(silent ? "silent reader" : "answering reader");
        LinkStation st{kIni};
        sim::EasyCardReader reader{st.platform.serial().plug(7)};
        if (silent) {
            Answer none;
            none.silent = true;
            for (Op op : {Op::Reset, Op::OfflineReset, Op::SignOnQuery, Op::SignOn})
                reader.setDefault(op, none);
        }
        std::vector<bool> busyAtRequest;
        reader.onRequest([&](Op, const std::string&) {
            busyAtRequest.push_back(st.platform.busyPointer().busy());
        });
        st.start();
        st.loop().advance(60000);
        ASSERT_FALSE(busyAtRequest.empty());
        EXPECT_TRUE(
            std::all_of(busyAtRequest.begin(), busyAtRequest.end(), [](bool b) { return b; }));
        EXPECT_FALSE(st.platform.busyPointer().busy());
        const auto& looks = st.platform.busyPointer().looks();
        EXPECT_EQ(std::count(looks.begin(), looks.end(), true),
                  std::count(looks.begin(), looks.end(), false));
        EXPECT_GE(looks.size(), 2 * busyAtRequest.size());
    }
}

TEST(EMBusyPointer, AShutPortLeavesThePointerAlone) {
    LinkStation st{kIni};  // nothing on COM7: the port does not open
    st.start();
    st.loop().advance(20000);
    EXPECT_FALSE(st->easyCard().MSComm_EM().isOpen());
    EXPECT_TRUE(st.platform.busyPointer().looks().empty());
}

}  // namespace
}  // namespace ps::test
