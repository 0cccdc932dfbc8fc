// Helpers for stories about payment reports: a payment opened as the server's fee reply leaves
// it, the senders by means of payment, a central server that acknowledges what it receives, and
// the disk image a station killed at some instant leaves behind.
#pragma once

#include <cctype>
#include <filesystem>
#include <functional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "core/file_sync.h"
#include "core/text_file.h"
#include "platform/sim/sim_platform.h"
#include "reporting/reporting.h"
#include "server/server_link.h"
#include "sim/car_park_server.h"
#include "station/station.h"
#include "support/station_fixture.h"
#include "support/whole_file.h"

namespace ps::test {

inline constexpr const char* kServerHost = "carpark-server";

// A case's test name from its story: letters and digits kept, anything else an underscore.
struct StoryName {
    template <class Info>
    std::string operator()(const Info& info) const {
        std::string name = info.param.story;
        for (char& ch : name)
            if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
        return name;
    }
};

struct OpenedPayment {
    std::string code = "A123";
    std::string mode = "一般車";
    std::string fee = "80";
    std::string paid = "100";
    std::string paidEarlier = "0";
    std::string due = "0";
    std::string discountMoney;
};

// The captions, tags and variables the fee reply fills when it opens a payment.
inline void OpenPayment(Station& s, const OpenedPayment& p) {
    Screen& sc = s.screen();
    sc["Lab_ID"].setCaption(p.code);
    sc["Lab_ID"].setTag(p.code);
    s.state().gPayCode = p.code;
    sc["Lab_Mode"].setCaption(p.mode);
    sc["Lab_NeedPay2"].setCaption(p.fee);
    sc["Lab_Pay"].setCaption(p.paid);
    sc["Lab_Pay"].setTag(p.paidEarlier);
    sc["Lab_NeedPay"].setCaption(p.due);
    sc["Label74"].setCaption(p.discountMoney);
    s.state().gPaySession = true;
    s.state().gIsPaying = true;
}

inline void SendReport(Station& s, PayMeans means) {
    switch (means) {
        case PayMeans::Cash:
            return s.reporting().SendPayInfoCash();
        case PayMeans::Discount:
            return s.reporting().SendPayInfoDiscount(1, "ABCDEFGH", "10001");
        case PayMeans::IPass:
            return s.reporting().SendPayInfoIPass();
        case PayMeans::EasyCard:
            return s.reporting().SendPayInfoEasyCard();
        case PayMeans::TWPay:
            return s.reporting().SendPayInfoTWPay();
        case PayMeans::CreditCard:
            return s.reporting().SendPayInfoCreditCard();
    }
}

inline bool IsStoredForm(const std::string& message) {
    return message.starts_with("PayInfo2?") || message.starts_with("PayInfoIPass2?");
}

// The central server, acknowledging live reports with "RePayInfo" and replayed stored ones with
// "RePayInfo2", a little later and only over a connection that still stands.
class AckingServer {
  public:
    explicit AckingServer(Platform& platform) : server(platform) {
        for (const char* live : {"PayInfo", "PayInfo3", "PayInfoIPass", "PayInfoCCC"}) {
            answer(live, "RePayInfo?0?15?X?OK");
        }
        for (const char* stored : {"PayInfo2", "PayInfoIPass2"}) answer(stored, "RePayInfo2?OK");
        server.listen(3515);
    }

    sim::CarParkServer server;
    bool acknowledges = true;
    int answerDelayMs = 50;
    // Told of every report as it arrives, before any answer.
    std::function<void(const std::string& command)> observer;

    // The payment reports received, without the keep-alives and other messages.
    std::vector<std::string> reports() const { return server.messagesStartingWith("PayInfo"); }

  private:
    void answer(const std::string& command, const std::string& ack) {
        server.on(command, [this, ack, command](const std::vector<std::string>&) {
            if (observer) observer(command);
            if (acknowledges) server.sendLater(ack, answerDelayMs);
            return std::vector<std::string>{};
        });
    }
};

// The heartbeat as the start-up leaves it running (every 5 s), with the free-space count known so
// that no keep-alive is due.
inline void StartHeartbeat(Station& s) {
    s.screen()["Label57"].setCaption("50");
    s.server().Timer1().setEnabled(true);
}

// What a station killed at this instant leaves behind: its program folder as the disk holds it.
// Copied between two events, so no write is half done; the station that goes on running has no
// say in what the image holds.
// How many times part occurs in text.
inline int Occurrences(std::string_view text, std::string_view part) {
    int n = 0;
    for (size_t at = text.find(part); at != std::string_view::npos; at = text.find(part, at + 1))
        ++n;
    return n;
}

inline void CopyDiskImage(const std::filesystem::path& home, const std::filesystem::path& image) {
    RemoveFolder(image);
    if (!CopyFolder(home, image)) throw std::runtime_error("cannot copy " + home.string());
}

// A station killed now reaches nobody any more: neither the car park nor a device. Nor do its
// timers tick again: a killed program runs nothing.
inline void CutOffKilled(SimStation& st) {
    // What the program still held of its sends dies with it; what the system took goes out.
    st.platform.net().loseUnwritten(st->server().Winsock1());
    st.platform.net().setUnreachable("127.0.0.1", true);
    st->server().Winsock1().close();
    st.platform.serial().cutOpenPorts();
    st.platform.coinMachine().processGone();
    st.loop().stopTimersMadeSoFar();
}

// A test's stand-in for a power cut or a full disk inside a write, set for as long as it lives:
// the hook ends with it, and so does a refusal of writes (SetWriteRefusal) that the hook or the
// test set meanwhile.
struct ScopedBeforeSyncHook {
    explicit ScopedBeforeSyncHook(BeforeSyncHook hook) { SetBeforeSyncHook(std::move(hook)); }
    ~ScopedBeforeSyncHook() {
        SetBeforeSyncHook({});
        SetWriteRefusal({});
    }
    ScopedBeforeSyncHook(const ScopedBeforeSyncHook&) = delete;
    ScopedBeforeSyncHook& operator=(const ScopedBeforeSyncHook&) = delete;
};

// A station killed at some instant is gone; a new one starts on the disk image it left, with the
// link up again and the heartbeat running, as the start-up leaves it.
inline void RestartOnImage(SimStation& st, const std::filesystem::path& image) {
    st.station.reset();
    st.platform.coinMachine().processStarts();
    st.platform.net().setUnreachable("127.0.0.1", false);
    st.station = std::make_unique<Station>(st.platform, image);
    st->Form_Load();
    st->screen()["frm_Touch.Picture2"].setVisible(false);
    StartHeartbeat(*st);
}

// The one line of each stored report, oldest first.
inline std::vector<std::string> StoredLines(Station& s) {
    std::vector<std::string> out;
    for (const auto& f : s.reporting().StoredReports()) {
        auto lines = ReadBig5Lines(f);
        out.push_back(lines && !lines->empty() ? lines->front() : std::string());
    }
    return out;
}

}  // namespace ps::test
