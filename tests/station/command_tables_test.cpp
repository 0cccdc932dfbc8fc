// The device command tables as the devices receive them.
#include "station/command_tables.h"

#include <gtest/gtest.h>

#include "core/conversions.h"
#include "server/server_link.h"
#include "support/station_fixture.h"

namespace ps {
namespace {

using test::SimStation;
using test::WriteBig5;

// Expected frames are written as uppercase hex strings that are compared whole.
std::string Hex(const std::string& bytes) {
    return BytesToHex(bytes);
}

TEST(CommandTables, FixedFramesCarryTheirBytes) {
    SimStation st;
    // Form_Load builds the tables before any of them is read.
    st->Form_Load();
    const CommandTables& t = st->tables();
    struct Row {
        const char* name;
        std::string bytes;
        const char* hex;
    };
    // On a failure, each row's name is streamed out so the report says which frame differed.
    const Row rows[] = {
        {"mCCCAck", Bytes(t.mCCCAck), "0606"},
        {"mLEDFrame", Bytes(st->server().mLEDFrame), "6D6D000000007F0000"},
        {"mCF7000Poll", Bytes(t.mCF7000Poll), "01"},
        {"gCF7000StopFrame", Bytes(t.gCF7000StopFrame), "0C0000000F0F"},
        {"mDiscountLockBlock", Bytes(t.mDiscountLockBlock), "00000000FFFFFFFF0000000000FF00FF"},
        {"mHopperStatusCmd", Bytes(t.mHopperStatusCmd), "80"},
        {"mHopperStartCmd", Bytes(t.mHopperStartCmd), "81"},
        {"mHopperGoCmd", Bytes(t.mHopperGoCmd), "10"},
    };
    for (const auto& r : rows) EXPECT_EQ(Hex(r.bytes), r.hex) << r.name;

    // mHopperPay1 pays one coin (40) ... mHopperPay10 pays ten (49).
    for (int coins = 1; coins <= 10; ++coins) {
        // The table is zero-based. One coin is index 0 and byte 40h; ten coins are index 9 and
        // byte 49h.
        const auto& cmd = t.mHopperPay[static_cast<size_t>(coins - 1)];
        EXPECT_EQ(cmd[0], 0x40 + coins - 1) << coins;
    }
}

TEST(CommandTables, LedFrameCarriesTheFreeSpacesAsTheSignReceivesThem) {
    SimStation st;
    st->Form_Load();
    // Plugs a simulated device into port 7 and opens the sign's port on 7, so the frame
    // ShowSpaceOnCarLED sends reaches that device.
    SimSerialDevice& sign = st.platform.serial().plug(7);
    SerialPort& port = st->server().MSComm_CarLED();
    port.setCommPort(7);
    ASSERT_TRUE(port.open());
    struct Case {
        const char* spaces;
        const char* hex;
    };
    const Case cases[] = {
        {"7", "6D6D000000077F0000"}, {"42", "6D6D000004027F0000"}, {"150", "6D6D000009097F0000"}};
    for (const auto& c : cases) {
        // Clears the sign's earlier writes so each case sees only its own frame.
        sign.clearWrites();
        st->screen()["Label57"].setCaption(c.spaces);
        st->server().ShowSpaceOnCarLED();
        // Advances the loop 10 ms before reading what the sign received.
        st.loop().advance(10);
        EXPECT_EQ(Hex(sign.written()), c.hex) << c.spaces;
    }
}

TEST(CommandTables, CF7000AcceptFrameFollowsEnOneDollar) {
    // Only the value 1 lets the 5-dollar bit in; anything else, a value that did not convert
    // included, gives the frame without it.
    struct Case {
        const char* enOneDollar;
        const char* hex;
    };
    const Case cases[] = {
        {"1", "0C000F000F1E"}, {"0", "0C000E000F1D"}, {"2", "0C000E000F1D"}, {"x", "0C000E000F1D"}};
    for (const auto& c : cases) {
        // A fresh station for each case, so Form_Load reads that case's ini.
        SimStation st;
        WriteBig5(st.dir.path() / "Client.ini",
                  std::string("[Client]\nEnOneDollar=") + c.enOneDollar + "\n");
        st->Form_Load();
        EXPECT_EQ(Hex(Bytes(st->tables().gCF7000AcceptFrame)), c.hex) << c.enOneDollar;
    }
}

TEST(CommandTables, SettingsSaveRebuildsTheAcceptFrameWithoutARestart) {
    SimStation st;
    st->Form_Load();
    // With no EnOneDollar in the ini, the frame is the one without the 5-dollar bit.
    ASSERT_EQ(Hex(Bytes(st->tables().gCF7000AcceptFrame)), "0C000E000F1D");
    st->settings().gEnOneDollar = 1;
    // The rebuild is called by hand after the setting changes.
    st->tables().BuildCF7000AcceptFrame();
    EXPECT_EQ(Hex(Bytes(st->tables().gCF7000AcceptFrame)), "0C000F000F1E");
    // The stop frame is not touched by it.
    EXPECT_EQ(Hex(Bytes(st->tables().gCF7000StopFrame)), "0C0000000F0F");
}

TEST(CommandTables, DiscountCardKeyComesFromTheSiteFile) {
    struct Case {
        const char* file;  // nullptr: no file
        bool loaded;
        const char* hex;
        bool errorLogged;
    };
    // The key is six bytes written as hex, with blanks and either case allowed. A wrong length or
    // a non-hex digit leaves all zeros and logs an error. A missing file also leaves zeros but
    // logs nothing.
    const Case cases[] = {
        {nullptr, false, "000000000000", false},
        {"A0 A1 A2 A3 A4 A5", true, "A0A1A2A3A4A5", false},
        {"ffeeddccbbaa", true, "FFEEDDCCBBAA", false},
        {"A0A1A2", false, "000000000000", true},          // too short
        {"A0A1A2A3A4A5A6", false, "000000000000", true},  // too long
        {"GGA1A2A3A4A5", false, "000000000000", true},    // no hex
    };
    for (const auto& c : cases) {
        SimStation st;
        std::filesystem::create_directory(st.dir.path() / "Log");  // a station that ran before
        if (c.file) WriteBig5(st.dir.path() / "DiscountCard.key", c.file);
        st->Form_Load();
        EXPECT_EQ(st->tables().gDiscountCardKeyLoaded, c.loaded) << (c.file ? c.file : "none");
        EXPECT_EQ(Hex(Bytes(st->tables().gDiscountCardKey)), c.hex);
        // The error log is named Err plus the simulated date as yyMMdd plus .LOG, and any text in
        // it counts as a logged error.
        const bool logged = !test::ReadBig5(st.dir.path() / "Log" /
                                            ("Err" + st.loop().now().format("yyMMdd") + ".LOG"))
                                 .empty();
        EXPECT_EQ(logged, c.errorLogged) << (c.file ? c.file : "none");
    }
}

}  // namespace
}  // namespace ps
