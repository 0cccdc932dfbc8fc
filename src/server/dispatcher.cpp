// The dispatcher of the server's commands, one for both links: a whole message is decoded by
// EncodeMode, switches the reply timer Timer4 off, is split at "?" and runs the first row of the
// command table with its name. The first failure of a branch ends that message with one line in
// the error log; the station goes on.
#include <cmath>
#include <cstdlib>
#include <optional>

#include "core/conversions.h"
#include "core/outside_text.h"
#include "station/station.h"
#include "platform/text_codec.h"
#include "server/command_table.h"
#include "server/server_link.h"
#include "ui/customer_interface.h"

namespace ps {
namespace {

constexpr int kUtf8CodePage = 65001;

std::string_view HandlerName(ServerLinkId link) {
    return link == ServerLinkId::Winsock1 ? "Winsock1_DataArrival" : "Winsock4_DataArrival";
}

// A station field as a number: blanks around it, a sign, digits and a fraction; nothing else.
std::optional<double> StrictNumber(std::string_view text) {
    size_t b = text.find_first_not_of(" \t");
    if (b == std::string_view::npos) return std::nullopt;
    const size_t e = text.find_last_not_of(" \t");
    const std::string digits(text.substr(b, e - b + 1));
    char* end = nullptr;
    const double v = std::strtod(digits.c_str(), &end);
    if (end != digits.c_str() + digits.size() || !std::isfinite(v)) return std::nullopt;
    if (digits.find_first_of("0123456789") == std::string::npos) return std::nullopt;
    if (digits.find_first_not_of("+-.0123456789") != std::string::npos) return std::nullopt;
    return v;
}

}  // namespace

std::vector<std::string> SplitFields(std::string_view text) {
    std::vector<std::string> fields;
    size_t start = 0;
    for (size_t q; (q = text.find('?', start)) != std::string_view::npos; start = q + 1) {
        fields.emplace_back(text.substr(start, q - start));
    }
    fields.emplace_back(text.substr(start));
    return fields;
}

ServerCommand::ServerCommand(ServerLink& server, ServerLinkId link, TcpSocket& socket,
                             std::string text)
    : server_(server),
      link_(link),
      socket_(socket),
      text_(std::move(text)),
      fields_(SplitFields(text_)) {}

const std::string& ServerCommand::f(size_t i) const {
    if (i >= fields_.size())
        throw CommandFailure(kErrFieldMissing, "field " + std::to_string(i) + " missing");
    return fields_[i];
}

bool ServerCommand::isForStation(size_t i, int16_t machineId) const {
    const auto v = StrictNumber(f(i));
    if (!v)
        throw CommandFailure(kErrNotANumber,
                             "station field " + std::to_string(i) + " is no number");
    return *v == machineId;
}

void ServerCommand::replyAlways(std::string_view text) const {
    if (!server_.SendServerText(socket_, text)) {
        throw CommandFailure(kErrLinkDown, "reply not sent, link down: " + EscapedOutside(text));
    }
}

void ServerCommand::replyIfConnected(std::string_view text) const {
    server_.SendIfConnected(socket_, text, HandlerName(link_));
}

void ServerLink::Dispatch(ServerLinkId id, std::string_view bytes) {
    Link& l = link(id);
    std::string text = station().settings().gEncodeMode == 0 ? Utf8ToString(bytes, kUtf8CodePage)
                                                             : Big5ToUtf8(bytes);
    std::string name;
    auto fail = [&](int number, const std::string& what) {
        const std::string description = " " + name + ": " + what;
        station().AddList3Debug(" " + std::to_string(number) + " " + std::string(l.handler) +
                                description);
        station().WrErrLog(number, l.handler, description);
    };
    try {
        // Every message stops the reply timer, known or not, so a station that has its answer
        // is not sent back to idle.
        station().ui().Timer4Off();
        ServerCommand command(*this, id, *l.sock, std::move(text));
        name = command.name();
        const CommandRow* row = FindServerCommand(name);
        if (!row) return;  // no command of the table: ignored without a log line
        row->run(station(), command);
    } catch (const CommandFailure& e) {
        fail(e.number(), e.what());
    } catch (const std::exception& e) {
        // The text of a failure nobody foresaw may carry what the message held.
        fail(-1, QuotedOutside(e.what()));
    }
}

}  // namespace ps
