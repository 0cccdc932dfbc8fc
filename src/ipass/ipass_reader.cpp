// The iPass reader on MSComm18: its start-up, the four-step sign-on, the display, and the
// receive side that assembles the reader's frames and dispatches them by command code.
#include <cctype>
#include <cstdio>
#include <filesystem>

#include "core/conversions.h"
#include "core/outside_text.h"
#include "core/regular_file.h"
#include "core/sites_place.h"
#include "core/text_file.h"
#include "ipass/ipass.h"
#include "platform/text_codec.h"
#include "reporting/reporting.h"
#include "station/station.h"

namespace ps {
namespace {

// The site's sign-on constant: eight bytes as sixteen hex digits (blanks allowed between them)
// on the first line. It belongs to the reader installation, not to the program.
constexpr std::string_view kSignOnKeyFile = "IPassSignOn.key";
// Where the authentication program leaves the code.
constexpr std::string_view kAuthCodeFile = "Auth.cod";
// A code of eight digits on its first line: a file far past that is not the tool's.
constexpr size_t kAuthCodeLimit = 4096;
constexpr std::string_view kReady = "正常";
// A frame the reader began and did not finish within this time is given up.
constexpr int64_t kFrameGapMs = 1000;
// How much of a bad frame goes into a log line.
constexpr size_t kLoggedDigits = 120;

// The sign-on replies: the LEN each must carry and the step it acknowledges.
struct SignOnReply {
    std::string_view code;
    std::string_view len;
    size_t step;
};
constexpr SignOnReply kSignOnReplies[] = {
    {"0001", "000D", 0}, {"0002", "000E", 1}, {"0003", "0007", 2}, {"0004", "000E", 3}};

}  // namespace

void IPass::PrepareIPassFrames() {
    mIPassSignOnConst = ReadSignOnConst();
    mIPassPollFrame = CSendStringIPass("000501");
}

std::string IPass::ReadSignOnConst() {
    Station& s = station();
    const auto file = s.path(kSignOnKeyFile);
    std::error_code ec;
    std::string why;
    if (std::filesystem::exists(file, ec)) {
        const auto lines = ReadBig5Lines(file, kKeyFileLimit, &why);
        std::string hex;
        bool ok = lines && !lines->empty();
        for (char c : ok ? lines->front() : std::string()) {
            if (c == ' ' || c == '\t') continue;
            if (HexDigitValue(c) < 0) ok = false;
            hex += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        }
        if (ok && hex.size() == 16) return hex;
    }
    // Only a site with a reader misses the key; the key itself never goes into a log.
    if (s.settings().gIPassCom != 0) {
        s.AddList3Debug(" -1 Form_Load IPassSignOn.key");
        s.WrErrLog(-1, "Form_Load",
                   why.empty() ? " IPassSignOn.key holds no sign-on constant of 16 hex digits"
                               : " IPassSignOn.key cannot be read (" + why +
                                     "): no sign-on constant is loaded");
    }
    return {};
}

void IPass::RemoveOldAuthCode() {
    std::error_code ec;
    std::filesystem::remove(station().path(kAuthCodeFile), ec);
}

void IPass::ScheduleIPassSignOn() {
    if (MSComm18().isOpen()) {
        Timer17().setEnabled(true);
        return;
    }
    station().reporting().RecoveredCardUnread("the iPass reader is not open");
    station().screen()["Label76"].setVisible(false);
    station().screen()["Label77"].setVisible(false);
}

void IPass::Timer17_Timer() {
    Timer17().setEnabled(false);
    IPassReader_SignOn();
    ReadBackRecoveredRequest();
}

bool IPass::SendIPass(std::string_view payloadHex) {
    return MSComm18().write(CSendStringIPass(payloadHex));
}

void IPass::ShowIPassLcd(std::string_view attribute, std::string_view column, std::string_view line,
                         std::string_view lcdHex) {
    std::string payload = "020901";
    payload.append(attribute).append(column).append(line).append(lcdHex);
    SendIPass(payload);
}

void IPass::IPassReader_SignOn() {
    Station& s = station();
    State& st = s.state();
    Control& status = s.screen()["Label77"];
    st.gIPassInitStep.fill(false);
    // Up to n waits of half a second for the step's acknowledgement.
    auto acknowledged = [&](int n, size_t step) {
        for (int i = 0; i < n; ++i) {
            s.Delay(0.5);
            if (st.gIPassInitStep[step]) return true;
        }
        return false;
    };
    auto failed = [&](int step, const std::string& code) {
        status.setCaption("失敗" + std::to_string(step) + "~" + code);
    };

    SendIPass("000101");
    if (!acknowledged(5, 0)) return failed(1, st.gIPassStatus);

    if (mIPassSignOnConst.empty()) return failed(2, "");
    SendIPass("000201" + mIPassSignOnConst);
    if (!acknowledged(5, 1)) return failed(2, st.gIPassStatus);

    mIPassAuthCode.clear();
    RunIPassAuthTool();
    for (int wait = 0; wait < 5; ++wait) {
        s.Delay(0.5);
        if (!mIPassAuthCode.empty()) break;
    }
    SendIPass("000301" + mIPassAuthCode);
    if (!acknowledged(5, 2)) return failed(3, st.gIPassStatus);

    s.Delay(3);
    SendIPass("00040101");
    if (!acknowledged(7, 3)) {
        // One more try; an acknowledgement that came during the pause counts as well.
        s.Delay(2);
        SendIPass("00040101");
        s.Delay(0.5);
        if (!st.gIPassInitStep[3]) return failed(4, st.gIPassStatus);
    }

    status.setCaption(std::string(kReady));
    s.Delay(1);
    InitIPassLCD();
    const float factor = s.settings().gIPassDisCount;
    if (factor < 1.0f) {
        char text[32];
        std::snprintf(text, sizeof text, "%g", static_cast<double>(factor));
        const std::string d = std::string(text).size() > 2 ? std::string(text).substr(2) : "";
        s.screen()["Label79"].setCaption("使用一卡通扣款 " + d + "折優待");
    }
}

void IPass::RunIPassAuthTool() {
    Station& s = station();
    mIPassAuthCode.clear();
    std::string why;
    // Run only where the site's owners put it, and every link on its way (a relative name is a
    // program in the program folder); none named: the platform says it has none.
    const std::filesystem::path named = s.platformConfig().library("IPassAuthTool");
    SitesPlace program;
    if (!named.empty()) {
        program = OpenSitesPlace(named, s.home(), SitesUse::Program);
        if (program.refused) {
            s.SayNotSitesWord("RunIPassAuthTool", named, program.why,
                              "no sign-on code is made for the iPass reader");
            return;
        }
        if (!program.ok())
            why = "cannot start " + QuotedOutside(named.string()) + ": " + program.why;
    }
    // The arguments carry the sign-on constant: they are never logged.
    if (!why.empty() ||
        !s.platform().ipassAuthTool().start(program, mIPassStep2Data + mIPassSignOnConst,
                                            mIPassStep1Data + "00000000", why)) {
        if (!authToolReported_) {
            authToolReported_ = true;
            s.AddList3Debug(" -1 RunIPassAuthTool " + why);
            s.WrErrLog(-1, "RunIPassAuthTool", " " + why);
        }
        return;
    }
    const auto file = s.path(kAuthCodeFile);
    for (int check = 0; check < 21 && mIPassAuthCode.empty(); ++check) {
        // The tool's file in the program folder: a fifo or a link in its place is no code.
        if (const ReadRegular read = ReadRegularFile(file, kAuthCodeLimit); read.bytes) {
            std::string line = read.bytes->substr(0, read.bytes->find('\n'));
            if (const auto end = line.find('\r'); end != std::string::npos) line.resize(end);
            mIPassAuthCode = SanitizeUtf8(line.substr(0, 8));
        }
        s.Delay(0.1);
    }
}

void IPass::InitIPassLCD() {
    Station& s = station();
    if (!MSComm18().isOpen()) return;
    ShowIPassLcd("00", "01", "01", "");
    s.Delay(0.25);
    const std::string name = ShowPRLcd(s.settings().gParkName);
    ShowIPassLcd("02", IPassCentreColumn(name), "01", name);
}

void IPass::MSComm18_OnComm() {
    Station& s = station();
    const std::string bytes = MSComm18().readAll();
    const int64_t now = s.loop().monotonicMs();
    auto report = [&](const IPassFrameAssembler::Piece& p) {
        std::string hex = BytesToHex(p.bytes);
        if (hex.size() > kLoggedDigits) hex = hex.substr(0, kLoggedDigits) + "...";
        s.AddList3Debug(" -1 MSComm18_OnComm " + p.problem + ": " + hex);
        s.WrErrLog(-1, "MSComm18_OnComm", " " + p.problem + ": " + hex);
    };
    if (mscomm18Frames_.held() > 0 && now - lastReceiveMs_ > kFrameGapMs) {
        report(mscomm18Frames_.dropHeld());
    }
    lastReceiveMs_ = now;
    for (auto& piece : mscomm18Frames_.feed(bytes)) {
        if (piece.good) {
            mscomm18Replies_.push_back(BytesToHex(piece.bytes));
        } else {
            report(piece);
        }
    }
    // Replies go in arrival order, also when a handler waits and more arrive meanwhile.
    while (!mscomm18Replies_.empty()) {
        IPassReply reply{std::move(mscomm18Replies_.front())};
        mscomm18Replies_.pop_front();
        IPassReplyArrived(reply);
    }
}

void IPass::IPassReplyArrived(const IPassReply& reply) {
    // By command code.
    struct Row {
        std::string_view code;
        void (IPass::*handle)(const IPassReply&);
    };
    static constexpr Row kReplies[] = {
        {"0001", &IPass::signOnReply},     {"0002", &IPass::signOnReply},
        {"0003", &IPass::signOnReply},     {"0004", &IPass::signOnReply},
        {"0005", &IPass::pollReply},       {"0206", &IPass::readReply},
        {"0207", &IPass::deductReply},     {"0208", &IPass::recoveryReply},
        {"000A", &IPass::lockReply},       {"000C", &IPass::closeAutoloadReply},
        {"020E", &IPass::autoloadReply},   {"020F", &IPass::autoloadRecoveryReply},
        {"020A", &IPass::statusOnlyReply}, {"020C", &IPass::statusOnlyReply},
    };
    for (const auto& row : kReplies) {
        if (reply.code() == row.code) return (this->*row.handle)(reply);
    }
    station().AddList3Debug(" -1 MSComm18_OnComm reply " + std::string(reply.code()) +
                            " not handled");
}

void IPass::signOnReply(const IPassReply& reply) {
    State& st = station().state();
    for (const auto& row : kSignOnReplies) {
        if (reply.code() != row.code) continue;
        if (reply.len() != row.len || reply.status() != "0000") {
            st.gIPassStatus = std::string(reply.status());
            return;
        }
        switch (row.step) {
            case 0:
                mIPassStep1Data = std::string(reply.digits(21, 8));
                mIPassStep1Tail = std::string(reply.digits(29, 4));
                break;
            case 1:
                mIPassStep2Data = std::string(reply.digits(19, 16));
                break;
            case 3:
                st.gIPassStep4Data = std::string(reply.digits(19, 16));
                break;
            default:
                break;
        }
        st.gIPassInitStep[row.step] = true;
        return;
    }
}

}  // namespace ps
