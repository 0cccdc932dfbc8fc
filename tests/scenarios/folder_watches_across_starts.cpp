// A station's start closes no kernel notification instance: the watches of the program folder
// and of ReSend are kept from one arming to the next and pass from a station to the next one
// started on the same folder, and what comes into ReSend still goes out at the next pass.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "core/folder_watch.h"
#include "support/link_fixture.h"

namespace ps::test {
namespace {

TEST(FolderWatchesAcrossStarts, StartsAndReplaysCloseNoKernelInstance) {
    LinkStation st;
    st.server.on("PayInfo2", [](const auto&) { return std::vector<std::string>{"RePayInfo2?OK"}; });
    st.start();
    st.label("Label57").setCaption("50");  // the count is known: no keep-alive is due
    st.loop().advance(10000);
    const FolderWatchInstances before = FolderWatchInstanceCounts();
    for (int start = 0; start < 3; ++start) {
        SCOPED_TRACE("start " + std::to_string(start));
        st.server.clearMessages();
        for (int i = 0; i < 2; ++i) {
            const std::string id = "A" + std::to_string(start) + std::to_string(i);
            WriteBig5(st.reSend(id + ".txt"), "PayInfo2?" + id + "?20?0?0?0?0?OK");
            st.loop().advance(5000);
            EXPECT_EQ(st.server.messagesStartingWith("PayInfo2?" + id + "?").size(), 1u);
            EXPECT_FALSE(std::filesystem::exists(st.reSend(id + ".txt")));
        }
        st.station = std::make_unique<Station>(st.platform, st.dir.path());
        st.start();
        st.label("Label57").setCaption("50");
        st.loop().advance(10000);
    }
    const FolderWatchInstances after = FolderWatchInstanceCounts();
    EXPECT_EQ(after.closed, before.closed);
    EXPECT_EQ(after.made, before.made);
}

}  // namespace
}  // namespace ps::test
