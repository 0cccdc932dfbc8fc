// The ReSend folder's watch: a folder found empty is listed again only once something arrives,
// and a watch kept for the station's life answers as a fresh one would at every arming.
#include "core/folder_watch.h"

#include <gtest/gtest.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "support/station_fixture.h"

namespace ps {
namespace {

namespace fs = std::filesystem;

// Two folders to watch, side by side.
struct TwoFolders {
    test::TempDir dir;
    const fs::path a = dir.path() / "ReSend";
    const fs::path b = dir.path() / "Other";
    TwoFolders() {
        fs::create_directory(a);
        fs::create_directory(b);
    }
};

TEST(FolderWatch, TellsOfWhatCameSinceEachArming) {
    const TwoFolders folders;
    const auto& [dir, a, b] = folders;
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

// Arming again, on the same folder or another, after a change or none, and a watch that ends
// while another begins: the kernel instance is kept, never closed (a close waits for the kernel).
TEST(FolderWatch, KeepsItsKernelInstanceFromArmingToArming) {
    const TwoFolders folders;
    const auto& [dir, a, b] = folders;
    {
        FolderWatch warmUp;  // an instance a watch of this process may already have made
        warmUp.arm(a);
    }
    const FolderWatchInstances before = FolderWatchInstanceCounts();
    for (int round = 0; round < 5; ++round) {
        FolderWatch w;
        w.arm(a);
        std::ofstream(a / ("a" + std::to_string(round))) << "x";
        EXPECT_TRUE(w.changed());
        w.armForAnyChange(a);
        EXPECT_FALSE(w.changed());
        w.arm(b);
        std::ofstream(b / ("b" + std::to_string(round))) << "x";
        EXPECT_TRUE(w.changed());
        w.arm(b);
    }
    const FolderWatchInstances after = FolderWatchInstanceCounts();
    EXPECT_EQ(after.closed, before.closed);
    EXPECT_EQ(after.made, before.made);
}

// The inotify instance (descriptor) and watch number the process holds on a folder, read from
// /proc as the kernel shows them.
struct KernelWatch {
    int fd = -1;
    int wd = -1;
};
KernelWatch FindKernelWatch(const fs::path& folder) {
    struct stat st {};
    if (::stat(folder.c_str(), &st) != 0) return {};
    for (const auto& e : fs::directory_iterator("/proc/self/fd")) {
        std::error_code ec;
        if (fs::read_symlink(e.path(), ec).string() != "anon_inode:inotify") continue;
        const int fd = std::stoi(e.path().filename().string());
        std::ifstream info("/proc/self/fdinfo/" + std::to_string(fd));
        for (std::string line; std::getline(info, line);) {
            int wd = -1;
            unsigned long ino = 0;
            if (std::sscanf(line.c_str(), "inotify wd:%x ino:%lx", &wd, &ino) == 2 &&
                ino == st.st_ino)
                return {fd, wd};
        }
    }
    return {};
}

// Where the kernel drops a watch (the folder removed, moved away, the watch taken off), the next
// question says so and the next arming watches the folder now at that path, not the old one.
TEST(FolderWatch, AWatchTheKernelDroppedIsMadeAgainAtTheNextArming) {
    struct Case {
        const char* what;
        std::function<void(const fs::path& folder, const fs::path& aside)> drop;
    };
    const std::vector<Case> cases = {
        {"removed and made again",
         [](const fs::path& folder, const fs::path&) {
             test::RemoveFolder(folder);
             fs::create_directory(folder);
         }},
        {"moved away and made anew",
         [](const fs::path& folder, const fs::path& aside) {
             fs::rename(folder, aside);
             fs::create_directory(folder);
         }},
        {"moved away and back",
         [](const fs::path& folder, const fs::path& aside) {
             fs::rename(folder, aside);
             fs::rename(aside, folder);
         }},
        {"watch taken off by the kernel",
         [](const fs::path& folder, const fs::path&) {
             const KernelWatch k = FindKernelWatch(folder);
             ASSERT_GE(k.fd, 0);
             ASSERT_EQ(::inotify_rm_watch(k.fd, k.wd), 0);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        test::TempDir dir;
        const fs::path folder = dir.path() / "ReSend";
        const fs::path aside = dir.path() / "Aside";
        fs::create_directory(folder);
        for (bool anyChange : {false, true}) {
            FolderWatch w;
            const auto arm = [&] { anyChange ? w.armForAnyChange(folder) : w.arm(folder); };
            arm();
            ASSERT_FALSE(w.changed());
            c.drop(folder, aside);
            EXPECT_TRUE(w.changed());
            EXPECT_TRUE(w.changed()) << "stays changed until armed again";
            arm();
            EXPECT_TRUE(w.watching());
            EXPECT_FALSE(w.changed());
            if (fs::exists(aside)) {
                std::ofstream(aside / "old.txt") << "x";
                EXPECT_FALSE(w.changed()) << "the folder moved away is no longer watched";
                test::RemoveFolder(aside);
            }
            std::ofstream(folder / "1.txt") << "x";
            EXPECT_TRUE(w.changed());
            fs::remove(folder / "1.txt");
        }
    }
}

// Watches live side by side (two stations in one test, stations on several threads): each hears
// of its own folder only, and one that begins where another ended hears nothing of the other's.
TEST(FolderWatch, EachWatchAnswersForItselfAlone) {
    const TwoFolders folders;
    const auto& [dir, a, b] = folders;
    FolderWatch first;
    FolderWatch second;
    first.arm(a);
    second.arm(a);
    std::ofstream(a / "1.txt") << "x";
    EXPECT_TRUE(first.changed());
    second.arm(a);
    EXPECT_FALSE(second.changed()) << "armed after the file came";
    EXPECT_TRUE(first.changed());

    auto ending = std::make_unique<FolderWatch>();
    ending->arm(a);
    std::ofstream(a / "2.txt") << "x";  // left unread when the watch ends
    ending.reset();
    FolderWatch next;
    next.arm(b);
    EXPECT_FALSE(next.changed());
    std::ofstream(a / "3.txt") << "x";
    EXPECT_FALSE(next.changed());

    std::vector<std::thread> threads;
    std::vector<int> missed(4, 0);
    for (size_t t = 0; t < missed.size(); ++t) {
        threads.emplace_back([&, t] {
            const fs::path own = dir.path() / ("T" + std::to_string(t));
            fs::create_directory(own);
            for (int i = 0; i < 200; ++i) {
                FolderWatch w;
                w.arm(own);
                if (w.changed()) ++missed[t];
                std::ofstream(own / std::to_string(i)) << "x";
                if (!w.changed()) ++missed[t];
            }
        });
    }
    for (auto& t : threads) t.join();
    EXPECT_EQ(missed, std::vector<int>(missed.size(), 0));
}

}  // namespace
}  // namespace ps
