// What the console says when a log or the open payment's journal cannot be written: the reason
// the system gave where the write failed (no file descriptor left, a full or failing disk, no
// permission), or what the failed step threw; never a reason left over from an earlier step.
// ReSend's line names the file it could not write before the reason. So do the stored-value
// files' lines in the error log: the e-money detail file, the reader trace and the files of rows
// the card databases did not take.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <fstream>
#include <stdexcept>
#include <string>

#include "core/error_log.h"
#include "core/file_sync.h"
#include "core/outside_text.h"
#include "ipass/ipass.h"
#include "reporting/reporting.h"
#include "support/cash_site.h"

namespace ps::test {
namespace {

namespace fs = std::filesystem;

enum class Cause { NoDescriptor, DiskFull, DiskFailing, NoPermission, Thrown };
enum class Written { ErrorLog, PaymentLog, Journal, ReSend };

struct CauseCase {
    const char* cause;
    Cause how;
    const char* said;  // what the console gives as the reason
};

const CauseCase kCauses[] = {
    {"no file descriptor left", Cause::NoDescriptor, "Too many open files"},
    {"a full disk", Cause::DiskFull, "No space left on device"},
    {"a failing disk", Cause::DiskFailing, "Input/output error"},
    {"no permission", Cause::NoPermission, "Permission denied"},
    {"a step that throws", Cause::Thrown, "the disk's controller is gone"},
};

struct WrittenCase {
    Written what;
    const char* console;  // the console's line up to its reason
};

// The next file the process opens finds no descriptor left, until the limit is given back.
class NoDescriptorLeft {
  public:
    NoDescriptorLeft() {
        ::getrlimit(RLIMIT_NOFILE, &before_);
        const int next = ::dup(0);
        ::close(next);
        rlimit few = before_;
        few.rlim_cur = static_cast<rlim_t>(next);
        ::setrlimit(RLIMIT_NOFILE, &few);
    }
    ~NoDescriptorLeft() { ::setrlimit(RLIMIT_NOFILE, &before_); }

  private:
    rlimit before_{};
};

TEST(LogFailureCauses, TheConsoleNamesWhatTheSystemSaidWhereTheWriteFailed) {
    const WrittenCase logs[] = {
        {Written::ErrorLog, "paystation: the error log cannot be written ("},
        {Written::PaymentLog, "paystation: the payment log cannot be written ("},
        {Written::Journal, "paystation: PayOpen cannot be written ("},
        {Written::ReSend, "paystation: ReSend cannot be written (cannot write "},
    };
    for (const CauseCase& c : kCauses) {
        for (const WrittenCase& w : logs) {
            // A journal's or ReSend's write that throws ends its handler under the guard: no
            // console line.
            if (c.how == Cause::Thrown && (w.what == Written::Journal || w.what == Written::ReSend))
                continue;
            SCOPED_TRACE(std::string(c.cause) + ", " + w.console);
            CashSite site;
            Station& s = site.station();
            auto mine = [what = w.what](const fs::path& file) {
                switch (what) {
                    case Written::ErrorLog:
                        return file.parent_path().filename() == "Log";
                    case Written::PaymentLog:
                        return file.parent_path().filename() == "PayLog";
                    case Written::Journal:
                        return file.filename() == "PayOpen";
                    case Written::ReSend:
                        return file.parent_path().filename() == "ReSend";
                }
                return false;
            };
            switch (c.how) {
                case Cause::DiskFull:
                    SetWriteRefusal(mine, ENOSPC);
                    break;
                case Cause::DiskFailing:
                    SetWriteRefusal(mine, EIO);
                    break;
                case Cause::NoPermission:
                    SetWriteRefusal(mine, EACCES);
                    break;
                case Cause::Thrown:
                    SetWriteRefusal([mine](const fs::path& file) -> bool {
                        if (mine(file)) throw std::runtime_error("the disk's controller is gone");
                        return false;
                    });
                    break;
                case Cause::NoDescriptor:
                    break;
            }
            {
                std::optional<NoDescriptorLeft> none;
                if (c.how == Cause::NoDescriptor) none.emplace();
                switch (w.what) {
                    case Written::ErrorLog:
                        s.WrErrLog(-1, "Timer1_Timer", " link down");
                        break;
                    case Written::PaymentLog:
                        s.logs().WrToLog("C1\t10元");
                        break;
                    case Written::Journal:
                        site.startPay("StartPay?C1?30?停車費?30?0?1?0?0?t");
                        break;
                    case Written::ReSend:
                        // A remote payout's change message with the link down goes to ReSend.
                        site.server.dropConnections();
                        site.server.refuse();
                        site.advance(100);
                        s.reporting().SendChangeMessage("AddCoinLogRemote?0?0?20?0?繳費1?OK",
                                                        "RemotePayCoin", "");
                        break;
                }
            }
            SetWriteRefusal({});
            const auto& console = site.st.platform.console();
            const auto line = std::find_if(console.begin(), console.end(),
                                           [&](const auto& l) { return l.starts_with(w.console); });
            ASSERT_NE(line, console.end()) << "nothing said";
            if (w.what == Written::ReSend) {
                EXPECT_NE(line->find(std::string(": ") + c.said + "): "), std::string::npos)
                    << *line;
            } else {
                EXPECT_TRUE(line->starts_with(std::string(w.console) + c.said + ")")) << *line;
            }
        }
    }
}

// A stored-value file the disk does not take: the error log names the file and what the system
// said, once, with the station number in the detail file's name quoted as the setting's text.
TEST(LogFailureCauses, TheStoredValueFilesNameWhatTheSystemSaid) {
    enum class File { IPassDetail, EasyCardDetail, ReaderTrace, IPassLostRow, EasyCardLostRow };
    struct FileCase {
        File file;
        const char* folder;  // the folder of the file refused; empty: the day's
        const char* line;    // the error log's line up to the file's name
    };
    const FileCase files[] = {
        {File::IPassDetail, "", ",WrEMoneyDetail cannot write \""},
        {File::EasyCardDetail, "", ",WrEMoneyDetail cannot write \""},
        {File::ReaderTrace, "EMLog", ",WrEMLog cannot write the reader trace "},
        {File::IPassLostRow, "IPassErr", ",AddIPassLog row lost, cannot write "},
        {File::EasyCardLostRow, "EMErr", ",WrEM row lost, cannot write "},
    };
    for (const CauseCase& c : kCauses) {
        // A write that throws ends its handler under the guard.
        if (c.how == Cause::Thrown) continue;
        for (const FileCase& f : files) {
            SCOPED_TRACE(std::string(c.cause) + ", " + f.line);
            CashSite site;
            Station& s = site.station();
            const std::string day = site.st.loop().now().format("yyyyMMdd");
            s.settings().gStationID = "S01";
            fs::create_directories(site.st.dir.path() / "E_Money_Detail");
            for (const char* db : {"IPass.db", "EM.db"}) {
                if (f.file == File::IPassLostRow || f.file == File::EasyCardLostRow)
                    std::ofstream(site.st.dir.path() / db) << "no database, a file in its place\n";
            }
            // The detail file is written through its judged folder's handle (/proc/self/fd/N).
            auto mine = [folder = *f.folder ? std::string(f.folder) : day](const fs::path& file) {
                fs::path dir = file.parent_path();
                std::error_code ec;
                if (dir.parent_path() == "/proc/self/fd")
                    if (fs::path held = fs::read_symlink(dir, ec); !ec) dir = held;
                return dir.filename() == folder;
            };
            const int refused = c.how == Cause::DiskFull      ? ENOSPC
                                : c.how == Cause::DiskFailing ? EIO
                                                              : EACCES;
            if (c.how != Cause::NoDescriptor) SetWriteRefusal(mine, refused);
            {
                std::optional<NoDescriptorLeft> none;
                if (c.how == Cause::NoDescriptor) none.emplace();
                switch (f.file) {
                    case File::IPassDetail:
                        s.ipass().WrEMoneyDetail(1, "detail line");
                        break;
                    case File::EasyCardDetail:
                        s.ipass().WrEMoneyDetail(0, "detail line");
                        break;
                    case File::ReaderTrace:
                        s.ipass().WrEMLog("RECV 9000");
                        break;
                    case File::IPassLostRow:
                        s.ipass().AddIPassLog("0A1B2C3D", "2024/3/5 13:00:00", 500, 30, 470, "CARD",
                                              "REQ", "RESP");
                        break;
                    case File::EasyCardLostRow:
                        s.ipass().AddEMLog("1234", "2024/3/5 13:00:00", 500, 30, 470, "CARD", "REQ",
                                           "RESP");
                        break;
                }
            }
            SetWriteRefusal({});
            site.advance(1100);  // lines the disk did not take then are written now
            const std::string log = site.errorLog();
            const size_t at = log.find(f.line);
            ASSERT_NE(at, std::string::npos) << log;
            EXPECT_EQ(log.find(f.line, at + 1), std::string::npos) << "said twice: " << log;
            const std::string line = log.substr(at, log.find('\n', at) - at);
            EXPECT_NE(line.find(std::string(" (") + c.said + ")"), std::string::npos) << line;
            if (f.file == File::IPassDetail) {
                const fs::path file =
                    site.st.dir.path() / "E_Money_Detail" / day / ("S01_IPass_" + day + ".LOG");
                EXPECT_NE(line.find(QuotedOutside(file.string())), std::string::npos) << line;
            }
        }
    }
}

}  // namespace
}  // namespace ps::test
