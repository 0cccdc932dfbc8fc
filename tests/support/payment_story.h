// Helpers for stories about payment reports: a payment opened as the server's fee reply leaves
// it, the senders by means of payment, a central server that acknowledges what it receives, and a
// stand-in for the heartbeat's replay of ReSend, which belongs to the server link.
#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "core/station.h"
#include "core/text_file.h"
#include "platform/sim/sim_platform.h"
#include "reporting/reporting.h"
#include "server/server_link.h"
#include "sim/car_park_server.h"

namespace ps::test {

inline constexpr const char* kServerHost = "carpark-server";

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
// "RePayInfo2". The answer reaches the station the way the dispatcher will hand it over (a call
// of PayInfoAcknowledged), a little later and only while the connection still stands.
class AckingServer {
  public:
    AckingServer(Platform& platform, SimEventLoop& loop, std::function<Station*()> station)
        : server(platform), loop_(loop), station_(std::move(station)) {
        for (const char* live : {"PayInfo", "PayInfo3", "PayInfoIPass", "PayInfoCCC"})
            answer(live, "RePayInfo");
        for (const char* stored : {"PayInfo2", "PayInfoIPass2"}) answer(stored, "RePayInfo2");
        server.listen(3515);
    }

    sim::CarParkServer server;
    bool acknowledges = true;
    int64_t answerDelayMs = 50;
    // Told of every report as it arrives, before any answer.
    std::function<void(const std::string& command)> observer;

  private:
    void answer(const std::string& command, const std::string& ack) {
        server.on(command, [this, ack, command](const std::vector<std::string>&) {
            if (observer) observer(command);
            if (!acknowledges) return std::vector<std::string>{};
            loop_.scheduleIn(answerDelayMs, [this, ack] {
                Station* s = station_();
                if (!s || server.connectionCount() == 0) return;
                if (s->server().Winsock1().state() != kSockConnected) return;
                s->reporting().PayInfoAcknowledged(ack);
            });
            return std::vector<std::string>{};
        });
    }
    SimEventLoop& loop_;
    std::function<Station*()> station_;
};

// Stand-in for one ReSend pass of the heartbeat: oldest file first, one send per file, deleted
// only when the server acknowledged that very line; nothing while a live report still waits.
inline int ReplayStoredReports(Station& s) {
    Reporting& r = s.reporting();
    TcpSocket& sock = s.server().Winsock1();
    if (!s.server().ReconnectBeforeSend(sock, 1.0)) return 0;
    int sent = 0;
    for (const auto& file : r.StoredReports()) {
        if (r.LiveReportWaiting() || sock.state() != kSockConnected) break;
        auto lines = ReadBig5Lines(file);
        if (!lines || lines->empty() || lines->front().empty()) continue;
        r.StoredReportSending();
        s.server().SendServerText(sock, lines->front());
        ++sent;
        s.Delay(2.0);
        if (r.StoredReportAcknowledged()) {
            std::error_code ec;
            std::filesystem::remove(file, ec);
        }
    }
    return sent;
}

// What a station killed at this instant leaves behind: its program folder as the disk holds it.
// Copied between two events, so no write is half done; the station that goes on running has no
// say in what the image holds.
inline void CopyDiskImage(const std::filesystem::path& home, const std::filesystem::path& image) {
    std::filesystem::remove_all(image);
    std::filesystem::copy(home, image, std::filesystem::copy_options::recursive);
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
