#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "core/regular_file.h"
#include "core/text_file.h"
#include "support/case_name.h"
#include "support/station_fixture.h"

namespace ps {
namespace {

namespace fs = std::filesystem;
using test::TempDir;
using test::WriteFileBytes;

// Each way the station writes a file, each link planted in the file's or its working folder's
// place: the file outside keeps its bytes, the station's bytes are in a regular file of one name
// under the name, the link is aside under the name's ".link", and the program folder hears of it.
TEST(OwnFile, AWriteNeverGoesThroughALinkAndTheLinkIsMovedAside) {
    struct Writer {
        const char* how;
        std::function<bool(const fs::path&)> write;
    };
    const Writer writers[] = {
        {"appended", [](const fs::path& f) { return AppendBig5Line(f, "line"); }},
        {"replaced", [](const fs::path& f) { return WriteBytesAtomic(f, "line\r\n"); }},
        {"a site's file replaced",
         [](const fs::path& f) {
             int error = 0;
             return ReplaceWritableFile(f, "line\r\n", error);
         }},
    };
    struct Link {
        const char* what;
        bool folder;
        std::function<void(const fs::path& file, const fs::path& outside)> plant;
    };
    const Link links[] = {
        {"a symbolic link", false,
         [](const fs::path& f, const fs::path& o) { fs::create_symlink(o / "site.txt", f); }},
        {"a hard link", false,
         [](const fs::path& f, const fs::path& o) { fs::create_hard_link(o / "site.txt", f); }},
        {"a symbolic link to a folder", true,
         [](const fs::path& f, const fs::path& o) { fs::create_symlink(o, f.parent_path()); }},
    };
    for (const Writer& w : writers) {
        for (const Link& l : links) {
            SCOPED_TRACE(std::string(w.how) + ", " + l.what);
            TempDir home, outside;
            WriteFileBytes(outside.path() / "site.txt", "site");
            std::vector<MovedAside> said;
            const ProgramFolder folder(home.path(),
                                       [&](const MovedAside& m) { said.push_back(m); });
            const fs::path file = home.path() / "Log" / "file.txt";
            if (!l.folder) fs::create_directory(file.parent_path());
            l.plant(file, outside.path());

            ASSERT_TRUE(w.write(file));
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
            EXPECT_TRUE(said[0].what.starts_with(l.folder ? "a symbolic link" : l.what))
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
    ASSERT_TRUE(AppendBig5Line(home / "PayOpen", "line"));
    EXPECT_TRUE(fs::is_symlink(home));
    EXPECT_EQ(ReadFileBytes(real.path() / "PayOpen"), "line\r\n");
    EXPECT_TRUE(said.empty());
}

}  // namespace
}  // namespace ps
