#include <dlfcn.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "core/regular_file.h"
#include "core/text_file.h"
#include "support/case_name.h"
#include "support/station_fixture.h"
#include "support/whole_file.h"

// Another user's swap between the station's look at a name and its move of it: run once, just
// before the next rename of a name ending in renamedName, wherever in the program it is made.
namespace {
std::function<void()> beforeRename;
std::string renamedName;

void BeforeRename(const char* from) {
    if (!beforeRename || !std::string_view(from).ends_with(renamedName)) return;
    const auto swap = std::move(beforeRename);
    beforeRename = {};
    swap();
}

template <typename F>
F Real(const char* name) {
    return reinterpret_cast<F>(::dlsym(RTLD_NEXT, name));
}
}  // namespace

extern "C" int rename(const char* from, const char* to) noexcept {
    BeforeRename(from);
    static const auto real = Real<int (*)(const char*, const char*)>("rename");
    return real(from, to);
}

extern "C" int renameat(int fromFolder, const char* from, int toFolder, const char* to) noexcept {
    BeforeRename(from);
    static const auto real = Real<int (*)(int, const char*, int, const char*)>("renameat");
    return real(fromFolder, from, toFolder, to);
}

extern "C" int renameat2(int fromFolder, const char* from, int toFolder, const char* to,
                         unsigned int flags) noexcept {
    BeforeRename(from);
    static const auto real =
        Real<int (*)(int, const char*, int, const char*, unsigned int)>("renameat2");
    return real(fromFolder, from, toFolder, to, flags);
}

namespace ps {
namespace {

namespace fs = std::filesystem;
using test::TempDir;
using test::WriteFileBytes;

// A user neither root nor the station's (the tests run as root) nor the program folder's owner.
constexpr uid_t kOtherUser = 65534;

// Each way the station writes a file in a working folder.
struct Writer {
    const char* how;
    std::function<bool(const fs::path&, const ProgramFolder*)> write;
};
const Writer kWriters[] = {
    {"appended",
     [](const fs::path& f, const ProgramFolder* in) {
         int error = 0;
         return AppendBig5Line(f.c_str(), "line", error, {}, in);
     }},
    {"replaced", [](const fs::path& f,
                    const ProgramFolder* in) { return WriteBytesAtomic(f, "line\r\n", {}, in); }},
    {"a site's file replaced",
     [](const fs::path& f, const ProgramFolder* in) {
         int error = 0;
         return ReplaceWritableFile(f, "line\r\n", error, in);
     }},
};

// Each way the station writes a file, each link planted in the file's or its working folder's
// place: the file outside keeps its bytes, the station's bytes are in a regular file of one name
// under the name, the link is aside under the name's ".link", and the program folder hears of it.
TEST(OwnFile, AWriteNeverGoesThroughALinkAndTheLinkIsMovedAside) {
    struct Link {
        const char* what;
        bool folder;
        std::function<void(const fs::path& file, const fs::path& outside)> plant;
    };
    const Link links[] = {
        {"a symbolic link", false,
         [](const fs::path& f, const fs::path& o) { fs::create_symlink(o / "site.txt", f); }},
        {"another user's symbolic link", false,
         [](const fs::path& f, const fs::path& o) {
             fs::create_symlink(o / "site.txt", f);
             ASSERT_EQ(::lchown(f.c_str(), kOtherUser, kOtherUser), 0);
         }},
        {"a hard link", false,
         [](const fs::path& f, const fs::path& o) { fs::create_hard_link(o / "site.txt", f); }},
        // Another user's link in place of a working folder: not the site's.
        {"a symbolic link to a folder", true,
         [](const fs::path& f, const fs::path& o) {
             fs::create_symlink(o, f.parent_path());
             ASSERT_EQ(::lchown(f.parent_path().c_str(), kOtherUser, kOtherUser), 0);
         }},
    };
    for (const Writer& w : kWriters) {
        for (const Link& l : links) {
            // The station's own files are never written through a link, whoever made it; a
            // site's file behind the site's own link is followed, and one of the site's owners
            // with a second name replaced where it stands (below).
            if (w.how == kWriters[2].how && (l.what == links[0].what || l.what == links[2].what))
                continue;
            SCOPED_TRACE(std::string(w.how) + ", " + l.what);
            TempDir home, outside;
            WriteFileBytes(outside.path() / "site.txt", "site");
            std::vector<MovedAside> said;
            const ProgramFolder folder(home.path(),
                                       [&](const MovedAside& m) { said.push_back(m); });
            const fs::path file = home.path() / "Log" / "file.txt";
            if (!l.folder) fs::create_directory(file.parent_path());
            l.plant(file, outside.path());

            ASSERT_TRUE(w.write(file, &folder));
            EXPECT_EQ(ReadFileBytes(outside.path() / "site.txt"), "site");
            EXPECT_FALSE(fs::exists(outside.path() / "file.txt"));
            struct stat st {};
            ASSERT_EQ(::lstat(file.c_str(), &st), 0);
            EXPECT_TRUE(S_ISREG(st.st_mode));
            EXPECT_EQ(st.st_nlink, 1u);
            EXPECT_EQ(ReadFileBytes(file), "line\r\n");
            const fs::path moved =
                l.folder ? file.parent_path().string() + ".link" : file.string() + ".link";
            EXPECT_TRUE(fs::exists(fs::symlink_status(moved)));
            ASSERT_EQ(said.size(), 1u);
            EXPECT_EQ(said[0].to, moved);
            EXPECT_TRUE(said[0].what.starts_with(
                l.folder || l.what == links[1].what ? "a symbolic link" : l.what))
                << said[0].what;
        }
    }
}

// The program folder itself is never moved, whatever it is.
TEST(OwnFile, TheProgramFolderIsNeverMovedAside) {
    TempDir real, links;
    const fs::path home = links.path() / "home";
    fs::create_symlink(real.path(), home);
    std::vector<MovedAside> said;
    const ProgramFolder folder(home, [&](const MovedAside& m) { said.push_back(m); });
    int error = 0;
    ASSERT_TRUE(AppendBig5Line((home / "PayOpen").c_str(), "line", error, {}, &folder));
    EXPECT_TRUE(fs::is_symlink(home));
    EXPECT_EQ(ReadFileBytes(real.path() / "PayOpen"), "line\r\n");
    EXPECT_TRUE(said.empty());
}

// A working folder the site keeps elsewhere (on another disk): a link root, the station's own user
// or the program folder's owner made is followed; the files go into the folder it names, the link
// stays, and nothing is said.
TEST(OwnFile, ALinkTheSiteMadeInPlaceOfAWorkingFolderIsFollowed) {
    struct Owner {
        const char* who;
        uid_t link;
        uid_t home;  // the program folder's owner
    };
    const Owner owners[] = {{"root", 0, 0},
                            {"the station's user", ::geteuid(), 0},
                            {"the program folder's owner", 4321, 4321}};
    for (const Writer& w : kWriters) {
        for (const Owner& o : owners) {
            SCOPED_TRACE(std::string(w.how) + ", made by " + o.who);
            TempDir home, outside;
            ASSERT_EQ(::chown(home.path().c_str(), o.home, o.home), 0);
            std::vector<MovedAside> said;
            const ProgramFolder folder(home.path(),
                                       [&](const MovedAside& m) { said.push_back(m); });
            const fs::path link = home.path() / "EInv_Txt";
            fs::create_symlink(outside.path(), link);
            ASSERT_EQ(::lchown(link.c_str(), o.link, o.link), 0);

            ASSERT_TRUE(w.write(link / "file.txt", &folder));
            EXPECT_EQ(ReadFileBytes(outside.path() / "file.txt"), "line\r\n");
            EXPECT_TRUE(fs::is_symlink(link));
            EXPECT_FALSE(fs::exists(fs::symlink_status(home.path() / "EInv_Txt.link")));
            EXPECT_TRUE(said.empty());
            const Folder opened = OpenFolder(&folder, link, false);
            std::error_code ec;
            const auto entries = ListFolder(opened, ec);
            ASSERT_EQ(entries.size(), 1u);
            EXPECT_EQ(entries[0].name, "file.txt");
        }
    }
}

// Another user's link in place of a working folder, where it cannot be moved aside (every name
// it would go under is taken): nothing is written, listed or read through it, and that is said.
TEST(OwnFile, ALinkThatCannotBeMovedAsideIsUsedForNothing) {
    TempDir home, outside;
    WriteFileBytes(outside.path() / "20260101000000000_X9.txt", "PayInfo2?X9?50?OK\r\n");
    std::vector<MovedAside> said;
    const ProgramFolder folder(home.path(), [&](const MovedAside& m) { said.push_back(m); });
    const fs::path link = home.path() / "ReSend";
    fs::create_symlink(outside.path(), link);
    ASSERT_EQ(::lchown(link.c_str(), kOtherUser, kOtherUser), 0);
    fs::create_directory(home.path() / "ReSend.link");
    WriteFileBytes(home.path() / "ReSend.link" / "kept", "kept");
    for (int n = 2; n < 1000; ++n) {
        fs::create_directory(home.path() / ("ReSend.link." + std::to_string(n)));
        WriteFileBytes(home.path() / ("ReSend.link." + std::to_string(n)) / "kept", "kept");
    }
    for (const Writer& w : kWriters) {
        SCOPED_TRACE(w.how);
        EXPECT_FALSE(w.write(link / "file.txt", &folder));
    }
    const Folder opened = OpenFolder(&folder, link, true);
    EXPECT_FALSE(opened.ok());
    EXPECT_TRUE(opened.refused);
    std::error_code ec;
    EXPECT_TRUE(ListFolder(opened, ec).empty());
    EXPECT_TRUE(ec);
    EXPECT_FALSE(RealFolder(&folder, link));
    EXPECT_TRUE(fs::is_symlink(link));
    size_t outsideFiles = 0;
    for ([[maybe_unused]] const auto& e : fs::directory_iterator(outside.path())) ++outsideFiles;
    EXPECT_EQ(outsideFiles, 1u);
    ASSERT_FALSE(said.empty());
    for (const MovedAside& m : said) EXPECT_TRUE(m.to.empty());
}

// A site's file (Client.ini) the site keeps elsewhere behind a link it made: a save writes the
// file the link names, refused where that file is read-only, and the link stays. Another user's
// link is moved aside as before.
TEST(OwnFile, ASitesLinkInPlaceOfItsFileIsWrittenThroughUnlessReadOnly) {
    struct Case {
        const char* name;
        uid_t owner;
        mode_t mode;
        bool written;     // the file outside takes the bytes
        bool movedAside;  // the link goes to Client.ini.link
    };
    const Case cases[] = {
        {"the site's link to a writable file", 0, 0644, true, false},
        {"the site's link to a read-only file", 0, 0444, false, false},
        {"another user's link", kOtherUser, 0644, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir home, outside;
        const fs::path site = outside.path() / "Client.ini", ini = home.path() / "Client.ini";
        WriteFileBytes(site, "[Client]\r\n");
        ASSERT_EQ(::chmod(site.c_str(), c.mode), 0);
        fs::create_symlink(site, ini);
        ASSERT_EQ(::lchown(ini.c_str(), c.owner, c.owner), 0);
        std::vector<MovedAside> said;
        const ProgramFolder folder(home.path(), [&](const MovedAside& m) { said.push_back(m); });

        int error = 0;
        const bool ok = ReplaceWritableFile(ini, "new\r\n", error, &folder);
        EXPECT_EQ(ok, c.written || c.movedAside);
        EXPECT_EQ(ReadFileBytes(site), c.written ? "new\r\n" : "[Client]\r\n");
        EXPECT_EQ(fs::is_symlink(ini), !c.movedAside);
        EXPECT_EQ(said.size(), c.movedAside ? 1u : 0u);
        if (!c.written && !c.movedAside) {
            EXPECT_EQ(error, EACCES);
        }
        struct stat st {};
        ASSERT_EQ(::stat(site.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, c.mode);
    }
}

// Another user's link flips in and out of a name: judged a link, and by the move the station's
// own folder or file is back under the name. What the station moves aside is only the link it
// judged: its own stays under the name, with what it held, and the write goes into it.
TEST(OwnFile, WhatTookTheLinksNameBeforeTheMoveStaysTheStations) {
    struct Case {
        const char* what;
        fs::path file;     // below the program folder
        fs::path swapped;  // what flips: the file or its working folder
        bool folder;
    };
    const Case cases[] = {
        {"a working folder", "ReSend/20260101000000000_P2.txt", "ReSend", true},
        {"a file", "Log/Err.LOG", "Log/Err.LOG", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir home, outside;
        fs::create_directories(home.path() / c.swapped.parent_path());
        const fs::path name = home.path() / c.swapped, mine = home.path() / "mine",
                       gone = home.path() / "gone";
        // The station's own, with what it held, put by the other user where it can take it back.
        if (c.folder) {
            fs::create_directory(mine);
            WriteFileBytes(mine / "kept", "kept");
        } else {
            WriteFileBytes(mine, "kept\r\n");
        }
        fs::create_symlink(outside.path(), name);
        ASSERT_EQ(::lchown(name.c_str(), kOtherUser, kOtherUser), 0);
        std::vector<MovedAside> said;
        const ProgramFolder folder(home.path(), [&](const MovedAside& m) { said.push_back(m); });
        renamedName = c.swapped.filename().string();
        beforeRename = [&] {
            fs::rename(name, gone);
            fs::rename(mine, name);
        };

        int error = 0;
        ASSERT_TRUE(AppendBig5Line((home.path() / c.file).c_str(), "line", error, {}, &folder))
            << std::strerror(error);
        EXPECT_FALSE(beforeRename) << "no move was made";
        beforeRename = {};
        if (c.folder) {
            EXPECT_EQ(ReadFileBytes(name / "kept"), "kept");
            EXPECT_EQ(ReadFileBytes(home.path() / c.file), "line\r\n");
        } else {
            EXPECT_EQ(ReadFileBytes(name), "kept\r\nline\r\n");
        }
        EXPECT_TRUE(fs::is_symlink(gone));
        EXPECT_TRUE(fs::is_empty(outside.path()));
        for (const auto& e : fs::directory_iterator(name.parent_path()))
            EXPECT_FALSE(e.path().filename().string().starts_with(renamedName + ".link"))
                << e.path();
        EXPECT_TRUE(said.empty()) << said.front().to;
    }
}

// Working folders are made as any program makes one: the umask says who else may write them (a
// station's group keeps its write access with umask 002), whether missing or made where another
// user's link was moved aside.
TEST(OwnFile, AWorkingFolderIsMadeWithTheUmasksMode) {
    for (const bool linkThere : {false, true}) {
        SCOPED_TRACE(linkThere ? "in place of a link" : "missing");
        TempDir home, outside;
        const fs::path paylog = home.path() / "PayLog";
        if (linkThere) {
            fs::create_symlink(outside.path(), paylog);
            ASSERT_EQ(::lchown(paylog.c_str(), kOtherUser, kOtherUser), 0);
        }
        const ProgramFolder folder(home.path(), [](const MovedAside&) {});
        const mode_t was = ::umask(002);
        std::error_code ec;
        MakeRealFolder(&folder, paylog, ec);
        ::umask(was);
        ASSERT_FALSE(ec) << ec.message();
        struct stat st {};
        ASSERT_EQ(::lstat(paylog.c_str(), &st), 0);
        EXPECT_TRUE(S_ISDIR(st.st_mode));
        EXPECT_EQ(st.st_mode & 0777, 0775u);
    }
}

// A writer given no program folder (the error log, tools) keeps the same promise: its folder,
// when a link, is followed only where the site made it; another user's is used for nothing.
TEST(OwnFile, AWriterWithNoProgramFolderWritesThroughNoOtherUsersFolderLink) {
    for (const uid_t owner : {uid_t{0}, kOtherUser}) {
        SCOPED_TRACE(owner == 0 ? "root's link" : "another user's link");
        TempDir home, outside;
        const fs::path log = home.path() / "Log";
        fs::create_symlink(outside.path(), log);
        ASSERT_EQ(::lchown(log.c_str(), owner, owner), 0);
        for (const Writer& w : kWriters) {
            SCOPED_TRACE(w.how);
            EXPECT_EQ(w.write(log / "Err.LOG", nullptr), owner == 0);
            EXPECT_EQ(fs::exists(outside.path() / "Err.LOG"), owner == 0);
            fs::remove(outside.path() / "Err.LOG");
        }
        EXPECT_TRUE(fs::is_symlink(log));
    }
}

// The program folder's owner in these tests: the site's user, neither root nor the station's.
constexpr uid_t kSitesUser = 1000;

struct Owner {
    const char* who;
    uid_t uid;
    bool sites;  // one of the site's owners
};
const Owner kOwners[] = {
    {"root", 0, true},
    {"the station's user", ::geteuid(), true},
    {"the program folder's owner", kSitesUser, true},
    {"another user", kOtherUser, false},
};

// A file of the program folder (owned by the site's user) with a second name elsewhere, a backup's
// or a snapshot's: read wherever the site's owners own it, whichever way the station reads it,
// never where another user does. A money file of one name is the same.
TEST(OwnFile, AFileOfTheSitesOwnersIsReadWhateverItsNames) {
    struct Reader {
        const char* how;
        std::function<ReadRegular(const fs::path&, const ProgramFolder&)> read;
    };
    const Reader readers[] = {
        {"a site's file",
         [](const fs::path& f, const ProgramFolder&) { return ReadSitesFile(f, kKeyFileLimit); }},
        {"a file the station keeps",
         [](const fs::path& f, const ProgramFolder& in) {
             return ReadRegularFile(f, kKeyFileLimit, &in);
         }},
        {"a money file", [](const fs::path& f, const ProgramFolder& in) {
             return ReadMoneyFile(f, kKeyFileLimit, &in);
         }}};
    for (const Reader& r : readers) {
        for (const Owner& o : kOwners) {
            for (const bool second : {true, false}) {
                const bool money = r.how == readers[2].how;
                if (!second && !money) continue;  // one name: the owner matters to money only
                SCOPED_TRACE(std::string(r.how) + " of " + o.who + (second ? ", two names" : ""));
                TempDir home, outside;
                ASSERT_EQ(::chown(home.path().c_str(), kSitesUser, kSitesUser), 0);
                const ProgramFolder folder(home.path(), [](const MovedAside&) {});
                const fs::path file = home.path() / "DiscountCard.key";
                WriteFileBytes(file, "A0A1A2A3A4A5\r\n");
                ASSERT_EQ(::chown(file.c_str(), o.uid, o.uid), 0);
                if (second) fs::create_hard_link(file, outside.path() / "DiscountCard.key.bak");

                const ReadRegular read = r.read(file, folder);
                EXPECT_EQ(read.bytes.has_value(), o.sites) << read.why;
                if (!o.sites) {
                    EXPECT_TRUE(read.refused);
                    EXPECT_EQ(read.error, second ? EMLINK : EPERM);
                }
            }
        }
    }
}

// The settings saved over a file of the site's owners with a second name: the name takes the new
// bytes, the other name keeps the old ones, and nothing is moved aside or said. Another user's
// second name is moved aside, as a link is.
TEST(OwnFile, ASitesFileWithASecondNameIsReplacedWhereTheSitesOwnersOwnIt) {
    for (const Owner& o : kOwners) {
        SCOPED_TRACE(o.who);
        TempDir home, outside;
        ASSERT_EQ(::chown(home.path().c_str(), kSitesUser, kSitesUser), 0);
        std::vector<MovedAside> said;
        const ProgramFolder folder(home.path(), [&](const MovedAside& m) { said.push_back(m); });
        const fs::path ini = home.path() / "Client.ini", backup = outside.path() / "Client.ini";
        WriteFileBytes(ini, "[Client]\r\n");
        ASSERT_EQ(::chown(ini.c_str(), o.uid, o.uid), 0);
        fs::create_hard_link(ini, backup);

        int error = 0;
        ASSERT_TRUE(ReplaceWritableFile(ini, "new\r\n", error, &folder)) << error;
        EXPECT_EQ(ReadFileBytes(ini), "new\r\n");
        EXPECT_EQ(ReadFileBytes(backup), "[Client]\r\n");
        EXPECT_EQ(fs::exists(home.path() / "Client.ini.link"), !o.sites);
        EXPECT_EQ(said.size(), o.sites ? 0u : 1u);
    }
}

// A line appended to a file of the program folder: into the site's owners' file as it is; another
// user's file (one name) is moved aside, said, and the line goes to a file of the station's own.
TEST(OwnFile, ALineIsAppendedOnlyToAFileOfTheSitesOwners) {
    for (const Owner& o : kOwners) {
        SCOPED_TRACE(o.who);
        TempDir home;
        ASSERT_EQ(::chown(home.path().c_str(), kSitesUser, kSitesUser), 0);
        // The working folder another user's too: its owner is none of the site's.
        const fs::path log = home.path() / "Log" / "Err260101.LOG";
        fs::create_directory(log.parent_path());
        ASSERT_EQ(::chown(log.parent_path().c_str(), kOtherUser, kOtherUser), 0);
        WriteFileBytes(log, "before\r\n");
        ASSERT_EQ(::chown(log.c_str(), o.uid, o.uid), 0);
        std::vector<MovedAside> said;
        const ProgramFolder folder(home.path(), [&](const MovedAside& m) { said.push_back(m); });

        int error = 0;
        ASSERT_TRUE(AppendBig5Line(log.c_str(), "line", error, {}, &folder)) << error;
        EXPECT_EQ(ReadFileBytes(log), o.sites ? "before\r\nline\r\n" : "line\r\n");
        EXPECT_EQ(ReadFileBytes(log.string() + ".other"),
                  o.sites ? std::nullopt : std::optional<std::string>("before\r\n"));
        ASSERT_EQ(said.size(), o.sites ? 0u : 1u);
        if (!o.sites) {
            EXPECT_EQ(said[0].what, "a file of another user (uid 65534)");
        }
    }
}

}  // namespace
}  // namespace ps

namespace ps {
namespace {

// Every numbered name up to .999 kept aside already: no free name is given, so nothing kept
// there is replaced; the link stays where it is and is used for nothing.
TEST(OwnFile, AFreeNameIsNeverATakenOneWhenEveryNumberedNameIsUsed) {
    test::TempDir dir;
    const fs::path wanted = dir.path() / "PayOpen.bad";
    test::WriteFileBytes(wanted, "kept");
    for (int n = 2; n <= 999; ++n)
        test::WriteFileBytes(dir.path() / ("PayOpen.bad." + std::to_string(n)), "kept");
    EXPECT_EQ(FreeName(wanted), fs::path()) << FreeName(wanted);
    const Folder folder = OpenFolder(nullptr, dir.path(), false);
    ASSERT_TRUE(folder.ok());
    EXPECT_EQ(FreeNameIn(folder, "PayOpen.bad"), "");
    fs::create_symlink("/dev/zero", dir.path() / "PayOpen");
    EXPECT_FALSE(OwnName(nullptr, dir.path() / "PayOpen", wanted));
    EXPECT_TRUE(fs::is_symlink(dir.path() / "PayOpen"));
    for (const char* kept : {"PayOpen.bad", "PayOpen.bad.2", "PayOpen.bad.999"})
        EXPECT_EQ(test::ReadBig5(dir.path() / kept), "kept") << kept;
}

}  // namespace
}  // namespace ps
