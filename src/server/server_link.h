// The server link: the connections to the central server (Winsock1) and the second host
// (Winsock4), the listening socket (Winsock2), the dispatcher of the server's commands, the
// heartbeat Timer1 with its ReSend replay, the station's warnings and its simple outputs: the
// barrier gate on MSComm6, the free-space LED sign on MSComm_CarLED and the alarm contact on
// MSComm3.
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "core/folder_watch.h"
#include "core/scanner_line.h"
#include "platform/event_loop.h"
#include "platform/http_fetch.h"
#include "platform/serial_port.h"
#include "platform/tcp_socket.h"
#include "server/message_framer.h"
#include "server/payment_ack.h"
#include "server/server_command.h"
#include "station/subsystem.h"

namespace ps {

class Folder;

// Remote port of both server hosts.
inline constexpr int kServerPort = 3515;
// The station's listening socket from the heartbeat's first tick on; SockPort2 names the port of
// the first listen at start-up only, and a site's peers find the station on this one.
inline constexpr int kListenPort = 3520;
// How long a send waits, running nothing else, for the system to make room for its bytes when
// the peer reads nothing; the connection is cut after that.
inline constexpr int kWriteOutMs = 500;
// Quiet time after which a held piece of a server message is taken as it stands.
inline constexpr int kMessageQuietMs = 300;

class ServerLink : public Subsystem {
  public:
    explicit ServerLink(Station& station);
    ~ServerLink() override;

    // Central server and second host.
    TcpSocket& Winsock1() { return *winsock1_.sock; }
    TcpSocket& Winsock4() { return *winsock4_.sock; }
    // The listening socket: 7 while a peer is connected, 2 while listening, 0 otherwise.
    int Winsock2State() const;
    int Winsock2Port() const { return winsock2Port_; }

    // The reconnect-before-send steps every sender uses: when the link is not connected, close
    // it, set remote port 3515, connect to its host and wait. True when connected afterwards.
    bool ReconnectBeforeSend(TcpSocket& sock, double waitSeconds = 1.0);
    // Sends a station message in Big5; false when it did not go out. True only once the system
    // holds its bytes (or, cut off halfway, it is written down as uncertain): a kill after that
    // loses nothing of it.
    bool SendServerText(TcpSocket& sock, std::string_view text);
    // The same for bytes already on the wire's code page; text is the message as logged.
    bool SendWire(TcpSocket& sock, std::string_view wire, std::string_view text);
    // A station message that only goes out while the link is up; a dropped one is written to
    // the error log with the sender's name.
    bool SendIfConnected(TcpSocket& sock, std::string_view text, std::string_view sender);

    // Station alarms and outputs.
    void SendWarning();
    void StopWarningSound();
    void SendCoinWarning();
    void PulseGateRTS();
    void ShowSpaceOnCarLED();
    // Ports of the gate relay, the LED sign and the alarm contact; the serial start-up opens them.
    SerialPort& MSComm6() { return *mscomm6_; }
    SerialPort& MSComm_CarLED() { return *msCommCarLed_; }
    SerialPort& MSComm3() { return *mscomm3_; }
    void MSComm3_OnComm();
    // Used by core (serial devices at start-up); filled by its owner.
    SerialPort& MSComm_QRCode() { return *mscommQRCode_; }  // payment QR-code scanner
    Timer& Timer7() { return *timer7_; }

    // Start-up steps of the link, in the order the load runs them.
    void SetTimerIntervals();
    void ShowIdlePrompt();
    void SetWindowCaption();
    void ConnectServerAndListen();
    void ConnectSecondHost();
    void SendCheckInvoiceSN();

    // The heartbeat.
    Timer& Timer1() { return *timer1_; }
    void Timer1_Timer();

    // Data arrival on a link, as the socket delivers it; whole messages are dispatched in order.
    void Winsock1_DataArrival(std::string_view bytes);
    void Winsock4_DataArrival(std::string_view bytes);
    // Runs one whole message through the command table on the link it came in on.
    void Dispatch(ServerLinkId link, std::string_view bytes);
    // The connection of Winsock1 now (counted up with each connection made): an answer comes on
    // the connection its message went out on, never on a later one.
    uint64_t Winsock1Connection() const { return winsock1_.connection; }
    // The Winsock1 connection a message on that link came in on; one on another link is taken
    // as answering on Winsock1's connection now.
    uint64_t ArrivalConnection(const TcpSocket& link) const;

    // Taiwan Pay: the scanned payment code becomes an order to the Taiwan Pay host on Winsock5;
    // the host's result is booked on the payment the order was sent for and reported.
    TcpSocket& Winsock5() { return *winsock5_.sock; }
    void MSComm_QRCode_OnComm();
    void Winsock5_DataArrival(std::string_view bytes);
    void SendTWPayResult(const std::string& result);
    void WrTWPayLog(const std::string& line);

    // Branches of the remote-operation commands.
    void cmdCheckLive(const ServerCommand& c);
    void cmdCoinCount(const ServerCommand& c);
    void cmdSpaceData(const ServerCommand& c);
    void cmdShowMessage(const ServerCommand& c);
    void cmdRePayInfo2(const ServerCommand& c);
    void cmdPVoice(const ServerCommand& c);
    void cmdGetPhotoWeb(const ServerCommand& c);
    void cmdOpenDoor(const ServerCommand& c);
    // The server's acknowledgements of a payment report: the split fields f(0)..f(n) and the
    // link the answer came on, which also carries the "LogOut?" of the gate path. They return
    // the steps carried out, in order (the dispatcher has no use for them).
    std::vector<AckStep> RePayInfo(const std::vector<std::string>& f, TcpSocket& link);
    std::vector<AckStep> RePayInfoMifare(const std::vector<std::string>& f, TcpSocket& link);

    // A Taiwan Pay order is out with the host for this payment, its result not yet in: the host
    // may still take the money, so the payment waits for it, as it does while a result is being
    // booked. An order whose link closed, or that the host left unanswered past its time, is out
    // no more.
    bool TWPayOrderOutFor(const std::string& paymentId);
    // The order out is given up without its result (the host left it unanswered, its link
    // closed, the station stops): written down as uncertain, never ordered again; a result that
    // still comes books nothing.
    void GiveUpTWPayOrder(std::string_view procedure, std::string_view why);
    // A booked Taiwan Pay result has reported the payment on the screen and its last second is
    // still to run (the invoice frame, "LogOut?" and the gate pulse): a return to idle waits for
    // it. The next fee may open in that second; the steps are then left out.
    bool TWPayClosing(const std::string& shownId) const {
        return !twPayClosingFor_.empty() && shownId == twPayClosingFor_;
    }

    // Heartbeat ticks counted while no payment is in progress; every key sets it to 0.
    int16_t mIdleCount = 0;
    // The LED sign frame; start-up fills it, ShowSpaceOnCarLED rewrites bytes 2 to 5.
    std::array<uint8_t, 9> mLEDFrame{};
    // The stored message the replay sent last was acknowledged by "RePayInfo2". Kept apart from
    // the live report's acknowledgement so neither can release the other.
    bool mReSendAck = false;
    // What the acknowledgement of the stored message in its wait settles (its file removed, its
    // held copy dropped); empty outside a replay's wait.
    std::function<void()> reSendAckAction_;

    // Where stored messages that are no messages are moved; beside ReSend, not inside it.
    std::filesystem::path reSendQuarantine() const;

  private:
    struct Link {
        ServerLinkId id;
        std::string_view handler;  // the name its error-log lines carry
        std::unique_ptr<TcpSocket> sock;
        MessageFramer framer;
        std::unique_ptr<Timer> quiet;
        // Counts the connections the link made: each message is taken with the one it came on.
        uint64_t connection = 0;
        struct Queued {
            std::string text;
            uint64_t connection = 0;
        };
        std::deque<Queued> queue;
        // The connection of the message being handled now, if one is.
        std::optional<uint64_t> handling;
        bool twPay = false;  // carries Taiwan Pay results, not server commands
    };
    Link& link(ServerLinkId id) { return id == ServerLinkId::Winsock1 ? winsock1_ : winsock4_; }
    void setUpLink(Link& l);
    void arrival(Link& l, std::string_view bytes);
    void drain(Link& l);

    // The steps of a scan: the pay code of the payment on the screen, whether the scan may be
    // ordered, an earlier order still out, the host's link and the order itself.
    void bringPayCodeInStep(const std::string& scannedFor);
    bool scanMayBeOrdered(const std::string& scannedFor, bool paymentOpen, const std::string& text,
                          const std::string& code);
    bool earlierOrderStillOut();
    bool connectTWPayHost();
    bool paymentEndedInConnect(const std::string& scannedFor);
    void sendTWPayOrder(const std::string& scannedFor, const std::string& code);
    // Nothing is owed on the payment on the screen: a scan orders nothing, written down.
    bool NothingOwed(const std::string& paymentId, const std::string& code);
    void twPayResult(const std::string& bytes);
    void bookTWPay(const std::string& text, const std::string& result,
                   const std::vector<std::string>& parts);

    // Closes the listener and its peer, then listens on the port.
    void winsock2Listen(int port);
    void Winsock2_ConnectionRequest(int requestId);
    void Winsock2_DataArrival(std::string_view bytes);

    void idleReset();
    // Whether a payment is under way that the idle reset must leave alone; one that took money
    // after its countdown had ended is reported here, since no countdown will end it.
    bool holdIdleForPayment();
    void applyInputLayout(const std::string& welcome);
    void showPromptLine(bool pointerCalls);
    void placeOverlay(std::string_view text);
    // The ReSend replay of a tick and its steps.
    struct ReSendFile {
        std::filesystem::file_time_type time;
        std::string name;
        bool regular = true;
        // The one order of the replay (ReSendStore::ReplaysBefore): the listing's, and the one
        // a pass that goes on where the last tick stopped it takes.
        bool replaysBefore(const ReSendFile& other) const;
    };
    struct ReSendPass;
    void flushReSend(int64_t tickStartMs);
    std::vector<ReSendFile> listReSend(const Folder& dir);
    void beginReplayPass(ReSendPass& p, int64_t tickStartMs);
    void forgetGoneReplays(const ReSendPass& p);
    void quarantineReSendFile(const Folder& dir, const std::string& name, const std::string& why);
    bool replayMayGo(ReSendPass& p, const std::string& key);
    bool replayAndWaitAck(ReSendPass& p, const std::string& key, const std::string& shown,
                          bool unacknowledged, const std::function<bool()>& send,
                          const std::function<void()>& delivered);
    void backOffUnanswered(const ReSendPass& p, const std::string& key, const std::string& shown);
    void replayReSendFile(ReSendPass& p, const ReSendFile& f);
    void removeDeliveredReSendFile(const Folder& folder, const std::filesystem::path& file,
                                   const std::string& line);
    void replayHeldReport(ReSendPass& p, uint64_t id, const std::string& line);
    void purgePayVideoDaily();
    void photoFetched(uint64_t request, bool ok, const std::string& body);

    Link winsock1_;
    Link winsock4_;
    Link winsock5_;
    // The payment the last Taiwan Pay order was sent for (its Lab_ID), until a result is booked.
    std::string twPayOrderFor_;
    bool twPayOrderOpen_ = false;
    // A result is being booked: its waits run before the report claims the payment.
    bool twPayBooking_ = false;
    // The payment a booked result reported, while its last steps (frame, exit, gate) are to come.
    std::string twPayClosingFor_;
    // The payment a scan is placing an order for, while the connect to the host waits.
    std::string twPayPlacingFor_;
    // When that order went out: an order the host leaves unanswered this long is given up.
    int64_t twPayOrderMs_ = 0;
    std::string twPayOrder_;
    // A result came for the order out: one written down as uncertain is said to be settled.
    void twPayOrderSettled(std::string_view how);
    bool twPayNoHostLogged_ = false;
    // The QR scanner's line end, which may come in a read after its code.
    ScannerLineEnd qrLineEnd_;
    std::unique_ptr<TcpListener> winsock2Listener_;
    std::unique_ptr<TcpSocket> winsock2Peer_;
    int winsock2Port_ = kListenPort;
    std::unique_ptr<Timer> timer1_;
    std::unique_ptr<Timer> timer7_;
    std::unique_ptr<SerialPort> mscomm6_;
    std::unique_ptr<SerialPort> msCommCarLed_;
    std::unique_ptr<SerialPort> mscomm3_;
    std::unique_ptr<SerialPort> mscommQRCode_;
    std::unique_ptr<HttpFetch> http_;
    uint64_t photoRequest_ = 0;
    // Callbacks that outlive the link (a late photo) find it gone through this.
    std::shared_ptr<int> alive_ = std::make_shared<int>(0);
    bool inTimer1_ = false;
    // The replay's count of its passes, and per stored file how often it went unacknowledged and
    // the pass it is due again: a file the car park does not answer is sent less and less often
    // (never deleted for it), so one stuck report cannot flood the link.
    struct ReplayBackOff {
        int unanswered = 0;
        uint64_t duePass = 0;
    };
    uint64_t replayPass_ = 0;
    // Where a pass that a tick cut short stopped: the last file it sent, its place in the
    // replay's order.
    std::optional<ReSendFile> replayResume_;
    std::map<std::string, ReplayBackOff> replayBackOff_;
    // Files of ReSend that are no stored message and could not be moved aside: said once, never
    // sent.
    std::set<std::string> quarantineFailed_;
    // The last pass found ReSend empty; while nothing arrives in it a pass has nothing to send
    // and the folder is not listed again.
    bool reSendEmpty_ = false;
    FolderWatch reSendWatch_;
};

}  // namespace ps
