// The EasyCard authorisation host on Winsock3: the request built from the reader's online reset,
// the host's reply passed to the reader as its sign-on, and the confirm of the outcome. The
// messages are binary, each with its length in front (two bytes, most significant first).
#include "core/conversions.h"
#include "core/outside_text.h"
#include "easycard/easycard.h"
#include "easycard/em_requests.h"
#include "ipass/ipass.h"
#include "station/station.h"

namespace ps {
namespace {

constexpr size_t kReplyBytes = 203;
constexpr std::string_view kApproved = "3030";  // "00"
// No message of the host comes near this; a length above it means the stream lost its step.
constexpr size_t kLongestMessage = 1024;

}  // namespace

TcpSocket& EasyCard::Winsock3() {
    if (!winsock3_) {
        winsock3_ = station().platform().createTcpSocket();
        winsock3_->onData([this](std::string bytes) {
            station().guard("Winsock3_DataArrival", [&] { winsock3Received(std::move(bytes)); });
        });
    }
    return *winsock3_;
}

namespace {

// Connects when not connected and waits a second for it; false, logged, when the host is not
// there to take a message.
bool HostReady(Station& s, TcpSocket& sock, const char* sender) {
    const auto& set = s.settings();
    if (set.gEMHostIP.empty()) {
        s.AddList3Debug(std::string(" -1 ") + sender + " no authorisation host set");
        s.WrErrLog(-1, sender, " no EasyCard authorisation host set (EMHostIP): nothing sent");
        return false;
    }
    if (sock.state() != kSockConnected) {
        sock.close();
        sock.connect(set.gEMHostIP, set.gEMHostPort);
        s.Delay(1);
    }
    if (sock.state() == kSockConnected) return true;
    const std::string where = QuotedOutside(set.gEMHostIP) + ":" + std::to_string(set.gEMHostPort);
    s.AddList3Debug(std::string(" -1 ") + sender + " authorisation host not reached");
    s.WrErrLog(-1, sender, " EasyCard authorisation host " + where + " not reached: nothing sent");
    return false;
}

}  // namespace

void EasyCard::SendR6Request() {
    Station& s = station();
    State& st = s.state();
    TcpSocket& sock = Winsock3();
    if (!HostReady(s, sock, "SendR6Request")) return;
    st.gEMR6Time = DateToUnixDateTimeShift(WholeSecond(s.loop().now()));
    const auto request = R6RequestHex(st.gEMResetData, mEMResetTimeHex, st.gEMSerial);
    if (!request) {
        s.WrErrLog(-1, "SendR6Request", " no online reset data to build the request from");
        return;
    }
    s.screen()["Text5"].setCaption(*request);
    // A part of an earlier reply has nothing to do with the answer to this request.
    r6Pieces_.clear();
    sock.send(HexToBytes(*request));
    s.ipass().WrEMLog("R6_Request \r\n" + *request);
}

void EasyCard::SendR6Confirm() {
    Station& s = station();
    State& st = s.state();
    TcpSocket& sock = Winsock3();
    if (!HostReady(s, sock, "SendR6Confirm")) return;
    const auto confirm =
        R6ConfirmHex(st.gEMResetData, st.gEMR6Time, mEMSignOnStatus, st.gEMSignOnData);
    if (!confirm) {
        s.WrErrLog(-1, "SendR6Confirm", " no sign-on data to confirm");
        return;
    }
    s.screen()["Text5"].setCaption(*confirm);
    sock.send(HexToBytes(*confirm));
}

void EasyCard::winsock3Received(std::string bytes) {
    Station& s = station();
    r6Pieces_ += bytes;
    s.screen()["Text4"].setCaption(BytesToHex(r6Pieces_));
    // A reply that comes in pieces is looked at once its length in front says it is whole.
    while (r6Pieces_.size() >= 2) {
        const size_t rest = static_cast<unsigned char>(r6Pieces_[0]) * 256u +
                            static_cast<unsigned char>(r6Pieces_[1]);
        if (rest + 2 > kLongestMessage) {
            s.AddList3Debug(" -1 Winsock3_DataArrival unreadable data dropped");
            s.WrErrLog(
                -1, "Winsock3_DataArrival",
                " unreadable data of the authorisation host dropped: " + BytesToHex(r6Pieces_));
            r6Pieces_.clear();
            return;
        }
        if (r6Pieces_.size() < rest + 2) return;
        const std::string message = r6Pieces_.substr(0, rest + 2);
        r6Pieces_.erase(0, rest + 2);
        Winsock3_DataArrival(message);
    }
}

void EasyCard::Winsock3_DataArrival(const std::string& message) {
    Station& s = station();
    Screen& sc = s.screen();
    const std::string hex = BytesToHex(message);
    sc["Text4"].setCaption(hex);
    if (message.size() != kReplyBytes) {
        s.AddList3Debug(" -1 Winsock3_DataArrival reply of " + std::to_string(message.size()) +
                        " bytes ignored");
        s.WrErrLog(-1, "Winsock3_DataArrival",
                   " authorisation reply of " + std::to_string(message.size()) +
                       " bytes ignored (203 expected): " + hex);
        return;
    }
    const std::string code = hex.substr(2 * 67, 4);
    mR6Reply = hex;
    sc["Label10"].setCaption(code);
    s.ipass().WrEMLog("R6_Respone  \r\n" + mR6Reply);
    if (code != kApproved) {
        EMReader_OffLine();
        return;
    }
    if (!EMReader_SignOn()) return;
    SendR6Confirm();
    if (mEMReAuthNeeded) {
        EMReader_ReSet();
    } else {
        EMReader_OffLine();
    }
}

}  // namespace ps
