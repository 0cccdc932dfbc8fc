// The simulated central car-park server: listens where the real one does, keeps every message
// a station sends, and answers by script. Runs over any platform: in-memory in tests, loopback
// TCP in the demo.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/platform.h"

namespace ps::sim {

class CarParkServer {
  public:
    // A reply to one station message: the texts to send back (each encoded in Big5).
    using Responder =
        std::function<std::vector<std::string>(const std::vector<std::string>& fields)>;

    explicit CarParkServer(Platform& platform);
    ~CarParkServer();

    bool listen(int port = 3515);
    void close();

    // Every complete message received, decoded to UTF-8, in order ("PayMoney?1234?1?OK").
    const std::vector<std::string>& messages() const { return messages_; }
    std::vector<std::string> messagesStartingWith(const std::string& command) const;
    // The messages that the station closed with an ETX byte (03) after their "?OK".
    const std::vector<std::string>& messagesWithEtx() const { return withEtx_; }
    void clearMessages() {
        messages_.clear();
        withEtx_.clear();
    }
    int connectionCount() const;

    // Called with every complete message as it arrives (the demo prints them).
    void onMessage(std::function<void(const std::string&)> fn) { onMessage_ = std::move(fn); }
    // Scripted answers by command name (the text before the first "?").
    void on(const std::string& command, Responder r) { script_[command] = std::move(r); }
    bool answers(const std::string& command) const { return script_.contains(command); }
    // Sends a text to every connected station, encoded in Big5.
    void send(const std::string& text);
    // Sends raw bytes as they are (for framing and encoding faults).
    void sendBytes(const std::string& bytes);
    // The connection the message being answered came in on (for an answer sent later).
    size_t receivingConnection() const { return receiving_; }
    // Sends a text on that connection only, as a server answers a request: false when that
    // connection is gone (the answer goes with it).
    bool sendOn(size_t connection, const std::string& text);
    // A command the way the central server sends it: name and fields joined by "?", then "?OK".
    static std::string command(const std::string& name,
                               const std::vector<std::string>& fields = {});
    // The acknowledgement of a live payment report ("PayInfo?", "PayInfoIPass?", "PayInfoCCC?",
    // split at "?"), as a car park answers it: "RePayInfo" paid (status 0, 15 minutes to
    // leave) when the report's owe flag (field 3) says nothing is owing, else owing (status 1).
    static std::string payInfoAnswer(const std::vector<std::string>& fields);
    // Starts a payment as the central server does: a "ShowMessage" with the greeting, then the
    // "StartPay" with its fields.
    void startPayment(const std::string& greeting, const std::vector<std::string>& startPayFields);
    // The text after delayMs; `sent` hears when it went.
    void sendLater(const std::string& text, int delayMs, std::function<void()> sent = {});
    // The text cut after `at` bytes of its Big5 form: the first piece now, the rest gapMs later.
    void sendSplit(const std::string& text, size_t at, int gapMs);
    // Several texts in one send, as TCP may join them.
    void sendJoined(const std::vector<std::string>& texts);
    // Issues e-invoices as the central server does: each "Add_EInvoice?" is answered with
    // "PrintEInvoice" (paper), "EInvoiceNoPaper" (kept on the carrier) or "EInvoiceLove"
    // (donated), numbered from firstNumber on, for this seller, in the two-month period of the
    // clock's date (EInvoicePeriod). `issued` hears each number and the command that carries it.
    using Issued = std::function<void(const std::string& number, const std::string& command)>;
    void issueEInvoices(const std::string& firstNumber, const std::string& randomCode = "7391",
                        const std::string& seller = "24681357", Issued issued = {});
    // The invoice period of a date as the car park sends it: the ROC year (the year less 1911)
    // and the two-digit first month of its two-month period ("11511" for 2026-12).
    static std::string EInvoicePeriod(const DateTime& date);
    // The number after an invoice number, in the same track ("QZ24681358" after "QZ24681357");
    // nothing when the text is no invoice number or its track is used up.
    static std::optional<std::string> NextInvoiceNumber(const std::string& number);
    // Scripted answers go out this much later (0: at once).
    void setReplyDelay(int ms) { replyDelayMs_ = ms; }
    // While refusing, the port is closed and no station can connect; listen() again to accept.
    void refuse();
    // Drops every connection, as a server restart would.
    void dropConnections();

  private:
    void accepted(std::unique_ptr<TcpSocket> sock);
    void received(size_t conn, const std::string& bytes);

    void after(int delayMs, std::function<void()> fn);

    Platform& platform_;
    int replyDelayMs_ = 0;
    size_t receiving_ = 0;
    std::vector<std::unique_ptr<Timer>> timers_;
    std::unique_ptr<TcpListener> listener_;
    std::vector<std::unique_ptr<TcpSocket>> conns_;
    std::vector<std::string> pending_;
    // The last message of a connection, when it ended its piece: an ETX that starts the next
    // piece belongs to it, even after the messages were cleared.
    std::map<size_t, std::string> etxMayFollow_;
    std::vector<std::string> messages_;
    std::vector<std::string> withEtx_;
    std::map<std::string, Responder> script_;
    std::function<void(const std::string&)> onMessage_;
};

}  // namespace ps::sim
