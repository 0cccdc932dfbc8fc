// The program folder's files as the station looks at them on every payment: a look is kept
// until the folder tells of a change, and then every kind of change shows.
#include "core/folder_files.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "support/station_fixture.h"

namespace ps {
namespace {

namespace fs = std::filesystem;

void Write(const fs::path& file, const std::string& bytes) {
    std::ofstream(file, std::ios::binary | std::ios::trunc) << bytes;
}

TEST(FolderFiles, EveryChangeOfAFileShows) {
    test::TempDir dir;
    const fs::path file = dir.path() / "bg1024.jpg";
    struct Step {
        const char* what;
        std::function<void()> change;
    };
    const std::vector<Step> steps = {
        {"missing", [] {}},
        {"made", [&] { Write(file, "GIF89a"); }},
        {"written in place, same size", [&] { Write(file, "GIF87a"); }},
        {"written longer", [&] { Write(file, "GIF87a and more"); }},
        {"other attributes", [&] { fs::permissions(file, fs::perms::owner_read); }},
        {"replaced",
         [&] {
             Write(dir.path() / "new.jpg", "BM");
             fs::rename(dir.path() / "new.jpg", file);
         }},
        {"moved away", [&] { fs::rename(file, dir.path() / "old.jpg"); }},
        {"moved back", [&] { fs::rename(dir.path() / "old.jpg", file); }},
        {"removed", [&] { fs::remove(file); }},
        {"a folder of that name", [&] { fs::create_directory(file); }}};
    FolderFiles files(dir.path());
    for (const auto& step : steps) {
        files.stamp(file);  // the look before the change
        step.change();
        EXPECT_EQ(files.stamp(file), StampOfFile(file)) << step.what;
        EXPECT_EQ(files.stamp(file), StampOfFile(file)) << step.what << ", looked at again";
    }
}

// A look is kept: a file still open for writing shows its change once it is closed. Files
// outside the folder itself are looked at every time.
TEST(FolderFiles, ALookIsKeptUntilTheFolderTellsOfAChange) {
    test::TempDir dir;
    const fs::path file = dir.path() / "Coin.dog";
    Write(file, "0?0?0\r\n");
    FolderFiles files(dir.path());
    const auto before = files.stamp(file);
    ASSERT_TRUE(before);
    const int fd = ::open(file.c_str(), O_WRONLY | O_APPEND);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::write(fd, "1", 1), 1);
    EXPECT_EQ(files.stamp(file), before);
    ::close(fd);
    EXPECT_EQ(files.stamp(file), StampOfFile(file));
    EXPECT_NE(files.stamp(file), before);

    fs::create_directory(dir.path() / "gif");
    const fs::path inner = dir.path() / "gif" / "Metal_Main.gif";
    Write(inner, "GIF89a");
    EXPECT_EQ(files.stamp(inner), StampOfFile(inner));
    const int innerFd = ::open(inner.c_str(), O_WRONLY | O_APPEND);
    ASSERT_GE(innerFd, 0);
    ASSERT_EQ(::write(innerFd, "1", 1), 1);
    EXPECT_EQ(files.stamp(inner), StampOfFile(inner));
    ::close(innerFd);
}

}  // namespace
}  // namespace ps
