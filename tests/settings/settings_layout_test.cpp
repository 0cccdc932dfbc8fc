// The settings screen's layout table against the settings table: every key the operator edits has
// one control, and the three orders of the screen each hold those keys once.
#include "settings/settings_layout.h"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>

#include "core/conversions.h"
#include "core/settings_table.h"

namespace ps {
namespace {

// Keys the start-up reads that the screen neither shows nor saves.
const std::set<std::string> kNotOnScreen = {"QRCode_Com",  "ServiceCodeA", "ServiceCodeB",
                                            "DateCodeKey", "TWPayIP",      "TWPayPort",
                                            "EMHostIP",    "EMHostPort"};

// Each byte is lowered through unsigned char so that bytes above 127 never reach tolower as
// negative values; the tests compare keys this way so that a key matches in whatever case each
// table spells it.
std::string Lower(std::string_view s) {
    std::string out(s);
    for (auto& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

// Only keys that have a control count here, and every table key outside kNotOnScreen must have
// exactly one. Keys in kNotOnScreen must have none, and every layout key must exist in the table.
TEST(SettingsLayout, EveryEditableKeyHasExactlyOneControl) {
    std::map<std::string, int> controlsOfKey;  // an option group counts once
    std::set<std::string> optionGroups;
    for (const auto& r : SettingsLayout()) {
        if (r.key.empty()) continue;
        // Option buttons that share a key form one group: the first Option row for a key is
        // counted and every later row for it is skipped.
        if (r.kind == ControlKind::Option && !optionGroups.insert(Lower(r.key)).second) continue;
        ++controlsOfKey[Lower(r.key)];
    }
    std::set<std::string> tableKeys;
    for (const auto& row : SettingsTable()) {
        const std::string key(row.key);
        tableKeys.insert(Lower(key));
        // Checking count first keeps operator[] from inserting a zero entry, which would raise the
        // size checked against 136 at the end.
        const int n = controlsOfKey.count(Lower(key)) ? controlsOfKey[Lower(key)] : 0;
        EXPECT_EQ(n, kNotOnScreen.count(key) ? 0 : 1) << key;
    }
    for (const auto& [key, n] : controlsOfKey) EXPECT_TRUE(tableKeys.count(key)) << key;
    EXPECT_EQ(controlsOfKey.size(), 136u);
}

// Frame names must be unique and each frame's tab must lie inside the tab list. Because a parent
// is looked up in the set as it is filled, a parent frame must be listed before its child.
TEST(SettingsLayout, ControlsFramesAndTabsAreConsistent) {
    std::set<std::string_view> names;
    std::set<std::string_view> frames;
    for (const auto& f : SettingsFrames()) {
        EXPECT_TRUE(frames.insert(f.name).second) << f.name;
        EXPECT_GE(f.tab, 0);
        EXPECT_LT(f.tab, static_cast<int>(SettingsTabs().size()));
        if (!f.parent.empty()) {
            EXPECT_TRUE(frames.count(f.parent)) << f.name;
        }
    }
    for (const auto& r : SettingsLayout()) {
        // Control names must be unique, and a control placed in a frame must carry that frame's
        // tab.
        EXPECT_TRUE(names.insert(r.control).second) << "twice: " << r.control;
        if (r.frame.empty()) continue;
        // Stops the test at the first control whose frame is unknown.
        ASSERT_TRUE(frames.count(r.frame)) << r.control;
        for (const auto& f : SettingsFrames()) {
            if (f.name == r.frame) {
                EXPECT_EQ(f.tab, r.tab) << r.control;
            }
        }
    }
    EXPECT_EQ(SettingsTabs().size(), 7u);
    EXPECT_EQ(SettingsTabs().front(), "一般參數");
    // Every option group has exactly one option chosen before the fill.
    std::map<std::string_view, int> chosen;
    for (const auto& r : SettingsLayout()) {
        if (r.kind == ControlKind::Option) chosen[r.key] += r.chosen ? 1 : 0;
    }
    for (const auto& [key, n] : chosen) EXPECT_EQ(n, 1) << key;
}

// Each of the three orders must list every key on the screen once, compared without case, and
// nothing else. The duplicate check catches a repeat, comparing with screenKeys catches a missing
// key, and the size matches the 136 of the first test.
TEST(SettingsLayout, FillWriteAndReadBackOrdersHoldTheScreensKeysOnceEach) {
    std::set<std::string> screenKeys;
    for (const auto& r : SettingsLayout()) {
        if (!r.key.empty()) screenKeys.insert(Lower(r.key));
    }
    struct Order {
        const char* name;
        std::span<const std::string_view> keys;
    };
    for (const Order& o : {Order{"fill", SettingsFillOrder()}, Order{"write", SettingsWriteOrder()},
                           Order{"read-back", SettingsReadBackOrder()}}) {
        std::set<std::string> seen;
        for (auto key : o.keys) {
            EXPECT_TRUE(seen.insert(Lower(key)).second) << o.name << " twice: " << key;
            EXPECT_TRUE(screenKeys.count(Lower(key))) << o.name << " not on the screen: " << key;
        }
        EXPECT_EQ(o.keys.size(), 136u) << o.name;
        EXPECT_EQ(seen, screenKeys) << o.name;
    }
}

}  // namespace
}  // namespace ps
