// Story: the station starts on a program folder whose write-down reserve is not what it made:
// something else stands in its place (a link to a file of the site or a second name of one, a
// fifo), or it was cut short or
// holds junk. Whatever stands there is never written through, and a damaged reserve is mended; the
// console and the error log say it once, however long the station runs and however often it
// tries again; the next start says nothing more of a reserve it mended.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>

#include "core/text_file.h"
#include "support/cash_site.h"
#include "support/payment_story.h"
#include "support/whole_file.h"

namespace ps::test {
namespace {

namespace fs = std::filesystem;

struct StartCase {
    const char* found;
    std::function<void(const fs::path& reserve, const fs::path& outside)> plant;
    const char* said;  // what the console and the error log say of it
};

int Count(const std::vector<std::string>& lines, const std::string& part) {
    return static_cast<int>(std::count_if(lines.begin(), lines.end(), [&](const std::string& l) {
        return l.find(part) != std::string::npos;
    }));
}

int Count(const std::string& text, const std::string& part) {
    int n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
}

// A reserve of the station's own with nothing in it but its zeros, changed as the case says.
void Changed(const fs::path& reserve, const std::function<void(std::string&)>& change) {
    std::string bytes(64 * 1024, '\0');
    change(bytes);
    WriteFileBytes(reserve, bytes);
}

TEST(ReserveAtStart, WhatStandsInItsPlaceIsNeverWrittenAndDamageIsSaidOnce) {
    const StartCase cases[] = {
        {"a link to a file of the site",
         [](const fs::path& r, const fs::path& o) {
             WriteFileBytes(o / "site.db", "the site's own file");
             fs::create_symlink(o / "site.db", r);
         },
         "ErrReserve cannot be used (a symbolic link)"},
        {"a second name of a file of the site",
         [](const fs::path& r, const fs::path& o) {
             WriteFileBytes(o / "site.db", "the site's own file");
             fs::create_hard_link(o / "site.db", r);
         },
         "ErrReserve cannot be used (a hard link)"},
        {"a fifo", [](const fs::path& r, const fs::path&) { ::mkfifo(r.c_str(), 0644); },
         "ErrReserve cannot be used (not a regular file)"},
        {"cut short",
         [](const fs::path& r, const fs::path&) {
             Changed(r, [](std::string& b) { b.resize(1000); });
         },
         "ErrReserve was found cut short (1000 of 65536 bytes): mended"},
        {"junk",
         [](const fs::path& r, const fs::path&) {
             Changed(r, [](std::string& b) { b.replace(300, 4, "junk"); });
         },
         "ErrReserve was found holding bytes that are no record (from byte 0): mended"},
    };
    for (const StartCase& c : cases) {
        SCOPED_TRACE(c.found);
        TempDir outside;
        CashSite site(CashSiteOptions{.beforeStart = [&](const fs::path& home) {
            c.plant(home / "ErrReserve", outside.path());
        }});
        StartHeartbeat(site.station());
        site.advance(30000);
        EXPECT_EQ(Count(site.st.platform.console(), c.said), 1);
        EXPECT_EQ(Count(site.errorLog(), c.said), 1);
        if (fs::exists(outside.path() / "site.db")) {
            EXPECT_EQ(ReadFileBytes(outside.path() / "site.db"), "the site's own file");
        }

        // Started again on what it left: a mended reserve is said no more.
        const auto home = site.station().home();
        RestartOnImage(site.st, home);
        site.advance(3000);
        EXPECT_EQ(Count(site.errorLog(), c.said), Count(c.said, "cannot be used") ? 2 : 1);
    }
}

}  // namespace
}  // namespace ps::test
