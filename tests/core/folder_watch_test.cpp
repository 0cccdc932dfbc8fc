// The ReSend folder's watch: a folder found empty is listed again only once something arrives,
// and a watch kept for the station's life answers as a fresh one would at every arming.
#include "core/folder_watch.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "support/station_fixture.h"

namespace ps {
namespace {

namespace fs = std::filesystem;

TEST(FolderWatch, TellsOfWhatCameSinceEachArming) {
    test::TempDir dir;
    const fs::path a = dir.path() / "ReSend";
    const fs::path b = dir.path() / "Other";
    fs::create_directory(a);
    fs::create_directory(b);
    FolderWatch w;
    EXPECT_TRUE(w.changed()) << "never armed: the folder must be listed";

    w.arm(a);
    EXPECT_FALSE(w.changed());
    std::ofstream(a / "1.txt") << "x";
    EXPECT_TRUE(w.changed());
    EXPECT_TRUE(w.changed()) << "stays changed until armed again";

    // Files that came before the arming are the listing's business, not the watch's.
    std::ofstream(a / "2.txt") << "x";
    w.arm(a);
    EXPECT_FALSE(w.changed());
    fs::rename(b / ".." / "ReSend" / "2.txt", b / "2.txt");  // moved out: nothing came
    EXPECT_FALSE(w.changed());
    fs::rename(b / "2.txt", a / "2.txt");  // moved in
    EXPECT_TRUE(w.changed());

    // Armed on another folder: only that one counts.
    w.arm(b);
    std::ofstream(a / "3.txt") << "x";
    EXPECT_FALSE(w.changed());
    std::ofstream(b / "3.txt") << "x";
    EXPECT_TRUE(w.changed());

    // The folder goes away and comes back: the watch says so, and watches the new one.
    w.arm(a);
    test::RemoveFolder(a);
    EXPECT_TRUE(w.changed());
    fs::create_directory(a);
    w.arm(a);
    EXPECT_FALSE(w.changed());
    std::ofstream(a / "4.txt") << "x";
    EXPECT_TRUE(w.changed());

    // A folder that cannot be watched: every question answers yes.
    w.arm(dir.path() / "missing");
    EXPECT_TRUE(w.changed());
}

}  // namespace
}  // namespace ps
