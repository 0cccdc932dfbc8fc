// Story: the station runs as root in a program folder others may write. It runs the payment
// recorder and the iPass sign-on program, reads the places Platform.ini and WebLink.txt name, and
// removes and makes files in the recordings' folder. Each is the site's word only where root, the
// station's user or the program folder's owner put it there, and every link on its way: another
// user's program is never run, another user's file names nothing, another user's link leads
// nowhere; each is said in the error log, and the station goes on without it.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "core/error_log.h"
#include "support/case_name.h"
#include "support/cash_site.h"
#include "support/ipass_site.h"
#include "support/whole_file.h"
#include "ui/customer_interface.h"
#include "ui/touch_keypad.h"

namespace ps::test {
namespace {

namespace fs = std::filesystem;

// The program folder's owner (an ordinary user), and a user neither root, the station's nor that.
constexpr uid_t kFolderOwner = 1000;
constexpr uid_t kOtherUser = 65534;

// Who put the program, the file or the link there.
enum class Who {
    Root,
    FolderOwner,      // the program folder is theirs
    Other,            // another user's file (or link, where the place is a link)
    OthersLinkOnWay,  // root's file reached through another user's link
    OpenFolder,       // root's file in a program folder every user may write
};

enum class What {
    Recorder,          // StartSR.vbs, run at a fee with EnPayRecord=1
    AuthTool,          // IPassAuthTool named in Platform.ini, run at the iPass sign-on
    RecordingsFolder,  // PayVideo: stop.txt removed there at a fee
    WebLink,           // the page WebLink.txt names, shown on the touch form
    PlatformIni,       // Platform.ini naming the recorder
};

struct Case {
    const char* name;
    What what;
    Who who;
    bool sites;  // the site's word: run, read, changed
};

const Case kCases[] = {
    {"root's recorder", What::Recorder, Who::Root, true},
    {"the folder owner's recorder", What::Recorder, Who::FolderOwner, true},
    {"another user's recorder", What::Recorder, Who::Other, false},
    {"root's recorder through another user's link", What::Recorder, Who::OthersLinkOnWay, false},
    {"root's recorder in a folder all may write", What::Recorder, Who::OpenFolder, true},
    {"root's sign-on program", What::AuthTool, Who::Root, true},
    {"the folder owner's sign-on program", What::AuthTool, Who::FolderOwner, true},
    {"another user's sign-on program", What::AuthTool, Who::Other, false},
    {"root's sign-on program through another user's link", What::AuthTool, Who::OthersLinkOnWay,
     false},
    {"root's link PayVideo", What::RecordingsFolder, Who::Root, true},
    {"the folder owner's link PayVideo", What::RecordingsFolder, Who::FolderOwner, true},
    {"another user's link PayVideo", What::RecordingsFolder, Who::Other, false},
    {"root's WebLink.txt", What::WebLink, Who::Root, true},
    {"the folder owner's WebLink.txt", What::WebLink, Who::FolderOwner, true},
    {"another user's WebLink.txt", What::WebLink, Who::Other, false},
    {"root's page through another user's link", What::WebLink, Who::OthersLinkOnWay, false},
    {"root's WebLink.txt in a folder all may write", What::WebLink, Who::OpenFolder, true},
    {"root's Platform.ini", What::PlatformIni, Who::Root, true},
    {"the folder owner's Platform.ini", What::PlatformIni, Who::FolderOwner, true},
    {"another user's Platform.ini", What::PlatformIni, Who::Other, false},
};

void WriteProgram(const fs::path& file) {
    fs::create_directories(file.parent_path());
    WriteFileBytes(file, "#!/bin/sh\n");
    fs::permissions(file, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                              fs::perms::others_read | fs::perms::others_exec);
}

// The place as Who put it: a file (or link) at name, root's thing reached through another user's
// link where that is the case; what it leads to is at target (root's, outside the folder).
void Put(const fs::path& home, const fs::path& name, const fs::path& target, Who who) {
    if (who == Who::FolderOwner) {
        ASSERT_EQ(::chown(home.c_str(), kFolderOwner, kFolderOwner), 0);
    }
    if (who == Who::OpenFolder) fs::permissions(home, fs::perms::all);
    const uid_t owner = who == Who::FolderOwner ? kFolderOwner : who == Who::Other ? kOtherUser : 0;
    if (who == Who::OthersLinkOnWay) {
        // The target's folder, named through another user's link beside it.
        const fs::path via = target.parent_path().parent_path() / "via";
        fs::create_symlink(target.parent_path(), via);
        ASSERT_EQ(::lchown(via.c_str(), kOtherUser, kOtherUser), 0);
    }
    if (fs::exists(fs::symlink_status(name))) {
        ASSERT_EQ(::lchown(name.c_str(), owner, owner), 0);
    }
}

// What names the target: through the other user's link where that is the case.
fs::path Named(const fs::path& target, Who who) {
    if (who != Who::OthersLinkOnWay) return target;
    return target.parent_path().parent_path() / "via" / target.filename();
}

bool Said(const std::string& log, const std::string& what) {
    return log.find(what) != std::string::npos && log.find(" not used (") != std::string::npos;
}

class ProgramsOfTheSite : public testing::TestWithParam<Case> {};

TEST_P(ProgramsOfTheSite, RunReadOrChangedOnlyOnTheSitesWord) {
    const Case& c = GetParam();
    TempDir outside;
    const fs::path bin = outside.path() / "bin";
    fs::create_directories(bin);
    if (c.what == What::AuthTool) {
        IPassSite site;
        const fs::path tool = bin / "auth";
        WriteProgram(tool);
        WriteFileBytes(site.dir.path() / "Platform.ini",
                       "[Libraries]\nIPassAuthTool=" + Named(tool, c.who).string() + "\n");
        Put(site.dir.path(), c.who == Who::OthersLinkOnWay ? fs::path() : tool, tool, c.who);
        site.station = std::make_unique<Station>(site.platform, site.dir.path());
        site.signOn();
        const std::string log = ReadBig5(ErrorLogPath(site.dir.path(), site.loop().now()));
        const auto& ran = site.platform.ipassAuthTool().programs();
        if (c.sites) {
            ASSERT_EQ(ran.size(), 1u) << log;
            EXPECT_EQ(ran[0], Named(tool, c.who).string());
            EXPECT_EQ(site.caption("Label77"), "正常") << log;
        } else {
            EXPECT_TRUE(site.platform.ipassAuthTool().starts().empty()) << log;
            EXPECT_TRUE(Said(log, "RunIPassAuthTool")) << log;
        }
        return;
    }
    const fs::path recorder = bin / "rec";
    const fs::path pages = outside.path() / "pages";
    const fs::path video = outside.path() / "video";
    CashSiteOptions o;
    o.readsPlatformIni = true;
    o.extraIni = "EnPayRecord=1\n";
    o.beforeStart = [&](const fs::path& home) {
        fs::create_directories(video / "Video");
        WriteFileBytes(video / "Video" / "stop.txt", "stop");
        switch (c.what) {
            case What::Recorder:
                if (c.who == Who::OthersLinkOnWay) {
                    WriteProgram(recorder);
                    fs::create_symlink(recorder, home / "StartSR.vbs");
                    ASSERT_EQ(::lchown((home / "StartSR.vbs").c_str(), kOtherUser, kOtherUser), 0);
                    return;
                }
                WriteProgram(home / "StartSR.vbs");
                return Put(home, home / "StartSR.vbs", home / "StartSR.vbs", c.who);
            case What::RecordingsFolder:
                WriteProgram(home / "StartSR.vbs");
                fs::create_symlink(video, home / "PayVideo");
                return Put(home, home / "PayVideo", video, c.who);
            case What::WebLink:
                fs::create_directories(pages);
                WriteFileBytes(pages / "page.htm", "<html>root's own</html>");
                WriteFileBytes(home / "WebLink.txt", Named(pages / "page.htm", c.who).string());
                return Put(home, home / "WebLink.txt", pages / "page.htm", c.who);
            case What::PlatformIni:
                WriteProgram(recorder);
                WriteFileBytes(home / "Platform.ini",
                               "[Paths]\nPayRecorder=" + recorder.string() + "\n");
                return Put(home, home / "Platform.ini", recorder, c.who);
            case What::AuthTool:
                return;
        }
    };
    CashSite site(o);
    if (c.what == What::WebLink) {
        site.station().ui().frm_Touch().Form_Load();
        const std::string page = site.station().screen()["frm_Touch.WebBrowser1"].picture();
        if (c.sites) {
            EXPECT_EQ(page, Named(pages / "page.htm", c.who).string()) << site.errorLog();
        } else {
            EXPECT_EQ(page, "");
            EXPECT_TRUE(Said(site.errorLog(), "frm_Touch Form_Load")) << site.errorLog();
        }
        return;
    }
    site.startPay("StartPay?R1?5?停車費?50?0?1?0?0?t");
    site.advance(2000);
    const auto& starts = site.st.platform.launcher().starts();
    const std::string log = site.errorLog();
    if (c.what == What::RecordingsFolder) {
        EXPECT_EQ(fs::exists(video / "Video" / "stop.txt"), !c.sites) << log;
        EXPECT_EQ(starts.size(), c.sites ? 1u : 0u) << log;
        if (!c.sites) {
            EXPECT_TRUE(Said(log, "PayVideo")) << log;
        }
        return;
    }
    if (c.what == What::PlatformIni) {
        const bool ranNamed = !starts.empty() && starts[0].program == recorder.string();
        EXPECT_EQ(ranNamed, c.sites) << log;
        if (!c.sites) {
            EXPECT_NE(
                log.find("Platform.ini\" cannot be read (a file of another user (uid 65534))"),
                std::string::npos)
                << log;
        }
        return;
    }
    EXPECT_EQ(starts.size(), c.sites ? 1u : 0u) << log;
    if (!c.sites) {
        EXPECT_TRUE(Said(log, "StartSR.vbs")) << log;
    }
    // The payment goes on with or without its recording.
    EXPECT_TRUE(site.cash().Timer2().enabled());
}

INSTANTIATE_TEST_SUITE_P(Cases, ProgramsOfTheSite, testing::ValuesIn(kCases),
                         [](const auto& info) { return CaseName(info.param.name); });

}  // namespace
}  // namespace ps::test
