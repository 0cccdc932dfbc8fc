// Story: something that is no file of the station's stands where it reads one of its files: a
// fifo (no writer ever comes), root's link to a device that never ends, another user's link, a
// sparse file of 64 GB, a folder. The station starts, takes a coin payment and reports it, and
// stops, whichever file it is: none of them is waited on or read without bound. Each case runs in
// a child with a deadline and a memory bound, so a start that hangs or grows fails the case
// instead of the run.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <tuple>

#include "core/error_log.h"
#include "platform/text_codec.h"
#include "support/case_name.h"
#include "support/cash_site.h"
#include "support/payment_story.h"

namespace ps::test {
namespace {

namespace fs = std::filesystem;

constexpr uid_t kOtherUser = 65534;
// The program folder's owner where a row makes it the site's user: neither root nor the station's.
constexpr uid_t kSitesUser = 1000;

struct ReadFile {
    const char* name;  // below the program folder
    const char* ini;   // more [Client] lines that have the station read it
    bool settings;     // the site's settings: the coin devices are not known without it
};

const ReadFile kFiles[] = {
    {"Log/Err260101.LOG", "", false},
    {"ErrReserve", "", false},
    {"gif/Metal_Main.gif", "EnGif=1\n", false},
    {"DiscountCard.key", "", false},
    {"Client.ini", "", true},
    {"Platform.ini", "", false},
    {"TicketCard.key", "TicketCom=9\n", false},
    {"EInvoiceQR.key", "", false},
    {"IPassSignOn.key", "IPassCom=8\n", false},
    {"ParkInfo.txt", "", false},
    {"WebLink.txt", "", false},
    {"ReSend/20251231235959000_R1.txt", "", false},
    {"ReSendWait/20251231235959000_W1.txt", "", false},
};

enum class Odd {
    Fifo,
    DeviceLink,
    OthersLink,
    Sparse64G,
    Folder,
    OthersFile,
    SitesSecondName,
    OthersSecondName
};

const Odd kOdds[] = {Odd::Fifo,   Odd::DeviceLink, Odd::OthersLink,      Odd::Sparse64G,
                     Odd::Folder, Odd::OthersFile, Odd::SitesSecondName, Odd::OthersSecondName};

// What the station reads in its place: a file of the site's owners, whatever its names.
bool Readable(Odd o) {
    return o == Odd::OthersFile || o == Odd::SitesSecondName;
}

const char* OddName(Odd o) {
    switch (o) {
        case Odd::Fifo:
            return "a fifo";
        case Odd::DeviceLink:
            return "root's link to /dev/zero";
        case Odd::OthersLink:
            return "another user's link to /dev/zero";
        case Odd::Sparse64G:
            return "a sparse 64 GB file";
        case Odd::Folder:
            return "a folder";
        case Odd::OthersFile:
            return "another user's file";
        case Odd::SitesSecondName:
            return "the site's user's file with a second name";
        case Odd::OthersSecondName:
            return "another user's file with a second name";
    }
    return "";
}

// The file as it was (or a line where there was none), owned by owner, with a second name in a
// backup folder of the program folder when asked (a snapshot taken there).
void Owned(const fs::path& home, const fs::path& file, uid_t owner, bool second) {
    if (!fs::exists(file)) WriteFileBytes(file, "0\r\n");
    ASSERT_EQ(::chown(file.c_str(), owner, owner), 0);
    if (!second) return;
    fs::create_directories(home / "backup");
    const fs::path bak = home / "backup" / file.filename();
    std::error_code ec;
    fs::remove(bak, ec);
    fs::create_hard_link(file, bak);
}

void Plant(const fs::path& home, const fs::path& file, Odd odd) {
    fs::create_directories(file.parent_path());
    switch (odd) {
        case Odd::OthersFile:
            return Owned(home, file, kOtherUser, false);
        case Odd::SitesSecondName:
            ASSERT_EQ(::chown(home.c_str(), kSitesUser, kSitesUser), 0);
            return Owned(home, file, kSitesUser, true);
        case Odd::OthersSecondName:
            return Owned(home, file, kOtherUser, true);
        default:
            break;
    }
    std::error_code ec;
    fs::remove(file, ec);
    switch (odd) {
        case Odd::Fifo:
            ASSERT_EQ(::mkfifo(file.c_str(), 0666), 0);
            break;
        case Odd::DeviceLink:
            fs::create_symlink("/dev/zero", file);
            break;
        case Odd::OthersLink:
            fs::create_symlink("/dev/zero", file);
            ASSERT_EQ(::lchown(file.c_str(), kOtherUser, kOtherUser), 0);
            break;
        case Odd::Sparse64G: {
            const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            ASSERT_GE(fd, 0);
            ASSERT_EQ(::ftruncate(fd, off_t{64} << 30), 0);
            ::close(fd);
            break;
        }
        case Odd::Folder:
            fs::create_directory(file);
            break;
        default:
            break;
    }
}

// Today's error log as text, looked at without waiting on a fifo or reading a device or a huge
// file in its place (the odd file may be the log itself).
std::string ErrorLogText(CashSite& site) {
    const fs::path log = ErrorLogPath(site.station().home(), site.st.loop().now());
    const int fd = ::open(log.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return {};
    struct stat st {};
    std::string bytes;
    constexpr off_t kLogLooked = 16 << 20;
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size < kLogLooked) {
        bytes.resize(static_cast<size_t>(st.st_size));
        const ssize_t n = ::pread(fd, bytes.data(), bytes.size(), 0);
        bytes.resize(n > 0 ? static_cast<size_t>(n) : 0);
    }
    ::close(fd);
    return Big5ToUtf8(bytes);
}

// Start, a coin payment of 50, and a stop, with whatever is planted in the file's place.
void StartPayStop(const ReadFile& f, Odd odd) {
    CashSiteOptions o;
    o.extraIni = f.ini;
    o.extraPorts = {8, 9};
    o.beforeStart = [&](const fs::path& home) { Plant(home, home / f.name, odd); };
    CashSite site(o);
    StartHeartbeat(site.station());
    site.advance(6000);
    if (!f.settings || Readable(odd)) {
        site.startPay("StartPay?Q1?5?停車費?50?0?1?0?0?t");
        site.advance(2000);
        site.coin50->insert(1);
        site.advance(3000);
        site.settle();
        site.advance(3000);
        EXPECT_EQ(site.sent("PayInfo?Q1?").size(), 1u) << ErrorLogText(site);
    } else {
        // Without the site's settings the coin devices are not known: every key runs on its
        // default, said, and the file left as it stands.
        EXPECT_NE(ErrorLogText(site).find("Client.ini cannot be read ("), std::string::npos)
            << ErrorLogText(site);
    }
    // The site's owners' file is read whatever its names.
    if (odd == Odd::SitesSecondName) {
        EXPECT_EQ(ErrorLogText(site).find("a hard link to a file of another user"),
                  std::string::npos)
            << ErrorLogText(site);
    }
    site.station().Form_Unload();
    site.advance(1000);
    // Nothing was read past what memory holds (the bound below turns that into an exception the
    // handlers catch and log).
    EXPECT_EQ(ErrorLogText(site).find("bad_alloc"), std::string::npos) << ErrorLogText(site);
}

// The case in the child of a death test: a start that waits or reads without end is stopped by
// the deadline or the memory bound, and fails the case.
[[noreturn]] void InAChild(const ReadFile& f, Odd odd) {
    constexpr unsigned kDeadlineSeconds = 60;
    constexpr rlim_t kMemory = rlim_t{3} << 30;
    const rlimit memory{kMemory, kMemory};
    ::setrlimit(RLIMIT_AS, &memory);
    ::alarm(kDeadlineSeconds);
    StartPayStop(f, odd);
    rusage used{};
    ::getrusage(RUSAGE_SELF, &used);
    constexpr long kGrownKb = 1L << 20;
    EXPECT_LT(used.ru_maxrss, kGrownKb) << "the station grew past a gigabyte";
    std::_Exit(testing::Test::HasFailure() ? 1 : 0);
}

class OddFileInPlace : public testing::TestWithParam<std::tuple<ReadFile, Odd>> {};

TEST_P(OddFileInPlace, TheStationStartsTakesAPaymentAndStops) {
    if (::geteuid() != 0) GTEST_SKIP() << "another user's link needs root to be made";
    const auto& [f, odd] = GetParam();
    SCOPED_TRACE(std::string(f.name) + " as " + OddName(odd));
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(InAChild(f, odd), testing::ExitedWithCode(0), "");
}

std::string RowName(const testing::TestParamInfo<std::tuple<ReadFile, Odd>>& info) {
    const auto& [f, odd] = info.param;
    return CaseName(std::string(f.name) + " " + OddName(odd));
}

INSTANTIATE_TEST_SUITE_P(Sites, OddFileInPlace,
                         testing::Combine(testing::ValuesIn(kFiles), testing::ValuesIn(kOdds)),
                         RowName);

}  // namespace
}  // namespace ps::test
