/*
 * Implements the simulated central server by giving each accepted socket a fixed index into conns_
 * and pending_. Arriving bytes go through received, which decodes them from Big5, cuts out each
 * "?OK"-terminated message, records it, and runs the scripted responder chosen by its first split
 * field. Replies go back on the same connection, either at once or after the reply delay, through
 * timers kept in timers_. The send helpers encode UTF-8 text to Big5 and write it to every
 * connected socket, whole, later, split or joined.
 */
#include "sim/car_park_server.h"

#include <algorithm>

#include "platform/text_codec.h"
#include "server/server_command.h"
#include "sim/run_later.h"

namespace ps::sim {

CarParkServer::CarParkServer(Platform& platform) : platform_(platform) {}

CarParkServer::~CarParkServer() {
    close();
}

bool CarParkServer::listen(int port) {
    listener_ = platform_.createTcpListener();
    // A connection request whose accept yields no socket is ignored.
    listener_->onConnectionRequest([this](int id) {
        if (auto sock = listener_->accept(id)) accepted(std::move(sock));
    });
    return listener_->listen(port);
}

void CarParkServer::close() {
    if (listener_) listener_->close();
    // Sockets are closed but stay in conns_, so indices held by pending timers remain valid.
    dropConnections();
}

void CarParkServer::refuse() {
    if (listener_) listener_->close();
}

void CarParkServer::dropConnections() {
    for (auto& c : conns_) {
        if (c) c->close();
    }
}

int CarParkServer::connectionCount() const {
    int n = 0;
    // Closed or null entries remain in conns_ and are not counted.
    for (const auto& c : conns_) n += (c && c->state() == kSockConnected) ? 1 : 0;
    return n;
}

void CarParkServer::accepted(std::unique_ptr<TcpSocket> sock) {
    // The index is taken before the push, so it equals the socket's position in both conns_ and
    // pending_; entries are never removed.
    const size_t index = conns_.size();
    sock->onData([this, index](std::string bytes) { received(index, bytes); });
    conns_.push_back(std::move(sock));
    pending_.emplace_back();
}

void CarParkServer::received(size_t conn, const std::string& bytes) {
    // Station messages end with "?OK", some with an ETX byte after it.
    std::string& buf = pending_[conn];
    buf += Big5ToUtf8(bytes);
    // An ETX that came after its message's "?OK" in a later piece still belongs to it.
    if (auto last = etxMayFollow_.find(conn);
        buf.starts_with('\x03') && last != etxMayFollow_.end()) {
        withEtx_.push_back(last->second);
        buf.erase(0, 1);
    }
    // Erased whether or not an ETX arrived, so only the very next piece can claim it.
    etxMayFollow_.erase(conn);
    for (size_t end; (end = buf.find("?OK")) != std::string::npos;) {
        // cut may pass one byte further than the message to swallow its ETX; for "A?OK\x03B", end
        // is 1, cut becomes 5, the message is "A?OK" and "B" stays buffered.
        size_t cut = end + 3;
        std::string message = buf.substr(0, end + 3);
        if (cut < buf.size() && buf[cut] == '\x03') {
            ++cut;
            withEtx_.push_back(message);
        } else if (cut == buf.size()) {
            // The message ended exactly at the piece's end, so an ETX starting the next piece is
            // credited to it.
            etxMayFollow_[conn] = message;
        }
        buf.erase(0, cut);
        messages_.push_back(message);
        if (onMessage_) onMessage_(message);
        const std::vector<std::string> fields = SplitFields(message);
        // Set before the responder runs so it can read receivingConnection().
        receiving_ = conn;
        // Commands without a script entry are recorded but not answered.
        if (auto it = script_.find(fields.front()); it != script_.end()) {
            for (const auto& reply : it->second(fields)) {
                const std::string bytes = Utf8ToBig5(reply).bytes;
                if (replyDelayMs_ > 0) {
                    // The index, not the socket, is captured; the slot is checked when the timer
                    // fires.
                    after(replyDelayMs_, [this, conn, bytes] {
                        if (conns_[conn]) conns_[conn]->send(bytes);
                    });
                } else if (conns_[conn]) {
                    conns_[conn]->send(bytes);
                }
            }
        }
    }
}

std::vector<std::string> CarParkServer::messagesStartingWith(const std::string& command) const {
    std::vector<std::string> out;
    for (const auto& m : messages_) {
        // rfind at position 0 is a prefix test.
        if (m.rfind(command, 0) == 0) out.push_back(m);
    }
    return out;
}

void CarParkServer::send(const std::string& text) {
    sendBytes(Utf8ToBig5(text).bytes);
}

bool CarParkServer::sendOn(size_t connection, const std::string& text) {
    // Fails for an index never assigned, a null slot or a socket that is no longer connected.
    if (connection >= conns_.size() || !conns_[connection] ||
        conns_[connection]->state() != kSockConnected)
        return false;
    conns_[connection]->send(Utf8ToBig5(text).bytes);
    return true;
}

void CarParkServer::sendBytes(const std::string& bytes) {
    for (auto& c : conns_) {
        if (c && c->state() == kSockConnected) c->send(bytes);
    }
}

std::string CarParkServer::command(const std::string& name,
                                   const std::vector<std::string>& fields) {
    std::string text = name;
    for (const auto& f : fields) text += "?" + f;
    return text + "?OK";
}

std::string CarParkServer::payInfoAnswer(const std::vector<std::string>& fields) {
    // A missing field 3, or any value but "1", counts as paid.
    const bool owing = fields.size() > 3 && fields[3] == "1";
    return command("RePayInfo", {owing ? "1" : "0", "15", "X"});
}

std::string CarParkServer::EInvoicePeriod(const DateTime& date) {
    // An even month maps to the odd month before it; 2026-12 gives first 11 and year 115, so
    // "11511", while 2026-02 gives "11501".
    const int first = date.month % 2 == 1 ? date.month : date.month - 1;
    return std::to_string(date.year - 1911) + (first < 10 ? "0" : "") + std::to_string(first);
}

std::optional<std::string> CarParkServer::NextInvoiceNumber(const std::string& number) {
    // Valid numbers are two uppercase letters then eight digits; "QZ00000099" becomes
    // "QZ00000100", and "QZ99999999" gives nothing.
    if (number.size() != 10) return std::nullopt;
    for (size_t i = 0; i < number.size(); ++i) {
        const char c = number[i];
        if (i < 2 ? !(c >= 'A' && c <= 'Z') : !(c >= '0' && c <= '9')) return std::nullopt;
    }
    const long long next = std::stoll(number.substr(2)) + 1;
    if (next > 99999999) return std::nullopt;
    std::string digits = std::to_string(next);
    digits.insert(0, 8 - digits.size(), '0');
    return number.substr(0, 2) + digits;
}

void CarParkServer::issueEInvoices(const std::string& firstNumber, const std::string& randomCode,
                                   const std::string& seller, Issued issued) {
    // Shared so every copy of the responder advances one counter; when the track is used up,
    // value_or repeats the last number.
    auto next = std::make_shared<std::string>(firstNumber);
    on("Add_EInvoice", [=, this](const std::vector<std::string>& f) -> std::vector<std::string> {
        // Add_EInvoice ? machine ? amount ? pay code ? tax number ? carrier type ? carrier ?
        // donate ? paper ? OK
        if (f.size() < 9) return {};
        const std::string number = *next;
        *next = NextInvoiceNumber(number).value_or(number);
        // number ^ period ^ random ^ buyer ^ company 2 ^ amount ^ company 1 ^ seller ^ g8 ^ g9 ^
        // g10
        std::string reply;
        // Field 7 "1" means donated; otherwise field 8 "N" selects no paper.
        if (f[7] == "1") {
            reply = command("EInvoiceLove",
                            {number + "^^" + randomCode + "^^^" + f[2] +
                             "^澄朔岳停車 02-25051234^" + seller + "^創世基金會^" + f[6] + "^919"});
        } else {
            const std::string job = number + "^" + EInvoicePeriod(platform_.loop().now()) + "^" +
                                    randomCode + "^" + f[4] + "^停車場 02-25051234^" + f[2] +
                                    "^澄朔岳科技 ^" + seller + "^澄朔岳科技 停車場 02-25051234^^";
            reply = command(f[8] == "N" ? "EInvoiceNoPaper" : "PrintEInvoice", {job});
        }
        if (issued) issued(number, reply);
        return {reply};
    });
}

void CarParkServer::startPayment(const std::string& greeting,
                                 const std::vector<std::string>& startPayFields) {
    send(command("ShowMessage", {greeting}));
    send(command("StartPay", startPayFields));
}

void CarParkServer::after(int delayMs, std::function<void()> fn) {
    // Timers are held in timers_, owned by this server.
    RunLater(platform_.loop(), timers_, "CarParkServer", delayMs, std::move(fn));
}

void CarParkServer::sendLater(const std::string& text, int delayMs, std::function<void()> sent) {
    after(delayMs, [this, text, sent = std::move(sent)] {
        send(text);
        if (sent) sent();
    });
}

void CarParkServer::sendSplit(const std::string& text, size_t at, int gapMs) {
    const std::string bytes = Utf8ToBig5(text).bytes;
    // An `at` past the end sends everything now and an empty rest after gapMs.
    at = std::min(at, bytes.size());
    sendBytes(bytes.substr(0, at));
    after(gapMs, [this, rest = bytes.substr(at)] { sendBytes(rest); });
}

void CarParkServer::sendJoined(const std::vector<std::string>& texts) {
    std::string joined;
    // Concatenated before encoding so all texts leave in one send.
    for (const auto& t : texts) joined += t;
    send(joined);
}

}  // namespace ps::sim
