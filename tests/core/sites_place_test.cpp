// A place the site names is opened only where the site's owners put it, and every link on its way:
// one table of places (a program, a file that names places, a page, a folder to make) and of what
// stands on the way.
#include "core/sites_place.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <functional>
#include <string>

#include "core/regular_file.h"
#include "support/case_name.h"
#include "support/station_fixture.h"
#include "support/whole_file.h"

namespace ps::test {
namespace {

namespace fs = std::filesystem;

// The uid given to the program folder (home) in the folder owner's cases; a file or link it owns
// is accepted there. kOtherUser is the uid the refusal texts name.
constexpr uid_t kFolderOwner = 1000;
constexpr uid_t kOtherUser = 65534;

// lchown changes a symbolic link itself rather than what it points at, so a link can be given an
// owner that differs from its target's.
void Own(const fs::path& p, uid_t uid) {
    ASSERT_EQ(::lchown(p.c_str(), uid, uid), 0) << p;
}

// One row of the table: which use OpenSitesPlace is asked for, whether it may make the folder, and
// the outcome expected.
struct Place {
    const char* name;
    SitesUse use;
    bool make;
    // Builds the place below root (home is root/home) and says the path the site names.
    std::function<fs::path(const fs::path& root, const fs::path& home)> build;
    bool opened;
    const char* why;  // part of why, when not opened
};

// chmod runs after the write, so the mode given (0755 by default) is the one the file keeps,
// whatever the umask.
fs::path File(const fs::path& p, mode_t mode = 0755) {
    fs::create_directories(p.parent_path());
    WriteFileBytes(p, "#!/bin/sh\n");
    ::chmod(p.c_str(), mode);
    return p;
}

// Files and links built here, unless handed to Own, belong to the user running the test; the case
// names call that user root.
const Place kPlaces[] = {
    {"root's program", SitesUse::Program, false,
     [](const fs::path& r, const fs::path&) { return File(r / "bin/rec"); }, true, ""},
    {"the folder owner's program", SitesUse::Program, false,
     [](const fs::path& r, const fs::path& h) {
         Own(h, kFolderOwner);
         const fs::path p = File(r / "bin/rec");
         Own(p, kFolderOwner);
         return p;
     },
     true, ""},
    {"another user's program", SitesUse::Program, false,
     [](const fs::path& r, const fs::path&) {
         const fs::path p = File(r / "bin/rec");
         Own(p, kOtherUser);
         return p;
     },
     false, "a file of another user (uid 65534)"},
    {"root's program every user may write", SitesUse::Program, false,
     [](const fs::path& r, const fs::path&) { return File(r / "bin/rec", 0777); }, false,
     "a file every user may write"},
    {"root's program through the site's links", SitesUse::Program, false,
     [](const fs::path& r, const fs::path& h) {
         File(r / "opt/x/rec");
         fs::create_symlink(r / "opt", h / "opt");
         fs::create_symlink("x/rec", r / "opt/rec");
         return fs::path("opt/rec");  // below the program folder
     },
     true, ""},
    {"root's program through another user's link on the way", SitesUse::Program, false,
     [](const fs::path& r, const fs::path&) {
         File(r / "opt/x/rec");
         fs::create_symlink(r / "opt/x", r / "via");
         Own(r / "via", kOtherUser);
         return r / "via/rec";
     },
     false, "another user's symbolic link"},
    {"root's program through another user's link, then back up", SitesUse::Program, false,
     [](const fs::path& r, const fs::path&) {
         // Read by text, via/../rec would be root/rec, which does not exist. It only reaches
         // opt/rec by following via to opt/x and then going up, so the walk must pass via and its
         // owner.
         File(r / "opt/rec");
         fs::create_directories(r / "opt/x");
         fs::create_symlink(r / "opt/x", r / "via");
         Own(r / "via", kOtherUser);
         return r / "via/../rec";
     },
     false, "another user's symbolic link"},
    {"root's program in a folder every user may write", SitesUse::Program, false,
     [](const fs::path& r, const fs::path&) {
         // A folder every user may write, holding a program that is fine in itself, is still
         // opened.
         const fs::path p = File(r / "open/rec");
         ::chmod((r / "open").c_str(), 0777);
         return p;
     },
     true, ""},
    {"a fifo in a program's place", SitesUse::Program, false,
     [](const fs::path& r, const fs::path&) {
         ::mkfifo((r / "rec").c_str(), 0755);
         return r / "rec";
     },
     false, "not a regular file"},
    {"another user's file that names places", SitesUse::NamingFile, false,
     [](const fs::path&, const fs::path& h) {
         const fs::path p = File(h / "Platform.ini", 0644);
         Own(p, kOtherUser);
         return p;
     },
     false, "a file of another user (uid 65534)"},
    {"another user's page", SitesUse::File, false,
     [](const fs::path& r, const fs::path&) {
         // Unlike Program and NamingFile, a File use opens another user's regular file.
         const fs::path p = File(r / "page.htm", 0644);
         Own(p, kOtherUser);
         return p;
     },
     true, ""},
    {"a page at the end of another user's link", SitesUse::File, false,
     [](const fs::path& r, const fs::path&) {
         // The link is the other user's and its target is 0600, so following it would expose a
         // file the page was never meant to show.
         File(r / "secret", 0600);
         fs::create_symlink(r / "secret", r / "page.htm");
         Own(r / "page.htm", kOtherUser);
         return r / "page.htm";
     },
     false, "another user's symbolic link"},
    {"a folder made through the folder owner's link", SitesUse::Folder, true,
     [](const fs::path& r, const fs::path& h) {
         // make is true, so Video is created below the disk that the owner's link leads to.
         Own(h, kFolderOwner);
         fs::create_directories(r / "disk");
         fs::create_symlink(r / "disk", h / "PayVideo");
         Own(h / "PayVideo", kFolderOwner);
         return h / "PayVideo/Video";
     },
     true, ""},
    {"a folder made through another user's link", SitesUse::Folder, true,
     [](const fs::path& r, const fs::path& h) {
         fs::create_directories(r / "disk");
         fs::create_symlink(r / "disk", h / "PayVideo");
         Own(h / "PayVideo", kOtherUser);
         return h / "PayVideo/Video";
     },
     false, "another user's symbolic link \""},
};

class SitesPlaceTable : public testing::TestWithParam<Place> {};

TEST_P(SitesPlaceTable, OpensOnlyTheSitesWord) {
    const Place& c = GetParam();
    TempDir root;
    const fs::path home = root.path() / "home";
    fs::create_directories(home);
    const fs::path named = c.build(root.path(), home);
    // named may be relative, as in the site's links case; it is then taken from home.
    const SitesPlace place = OpenSitesPlace(named, home, c.use, c.make);
    EXPECT_EQ(place.ok(), c.opened) << place.why;
    if (!c.opened) {
        EXPECT_NE(place.why.find(c.why), std::string::npos) << place.why;
        // Nothing made through a link not followed.
        EXPECT_FALSE(fs::exists(root.path() / "disk/Video"));
        return;
    }
    struct stat opened {
    }, there{};
    // stat follows links on the way, so matching inodes show that the handle holds the very file
    // the name leads to.
    ASSERT_EQ(::fstat(place.fd(), &opened), 0);
    ASSERT_EQ(::stat((named.is_relative() ? home / named : named).c_str(), &there), 0);
    EXPECT_EQ(opened.st_ino, there.st_ino);
    // The handle must carry close-on-exec, so programs the station starts do not inherit it.
    EXPECT_EQ(::fcntl(place.fd(), F_GETFD) & FD_CLOEXEC, FD_CLOEXEC);
}

// CaseName turns each row's words into a valid test name.
INSTANTIATE_TEST_SUITE_P(Cases, SitesPlaceTable, testing::ValuesIn(kPlaces),
                         [](const auto& info) { return CaseName(info.param.name); });

// What the walk judged is what the handle holds: a program swapped in under the name after the
// open is not what runs or loads (the handle's name still leads to the file judged).
TEST(SitesPlace, TheHandleKeepsTheFileJudged) {
    TempDir root;
    const fs::path rec = File(root.path() / "rec");
    const SitesPlace place = OpenSitesPlace(rec, root.path(), SitesUse::Program);
    ASSERT_TRUE(place.ok()) << place.why;
    // The judged file is moved aside and another user's file takes its name after the open.
    fs::rename(rec, root.path() / "rec.judged");
    File(rec);
    Own(rec, kOtherUser);
    struct stat viaName {
    }, judged{};
    // The handle's own name still reaches the file judged at open, not the one now under the
    // original name.
    ASSERT_EQ(::stat(HandleName(place).c_str(), &viaName), 0);
    ASSERT_EQ(::stat((root.path() / "rec.judged").c_str(), &judged), 0);
    EXPECT_EQ(viaName.st_ino, judged.st_ino);
}

}  // namespace
}  // namespace ps::test
