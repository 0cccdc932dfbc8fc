#include "reporting/open_payment.h"

#include <algorithm>
#include <charconv>
#include <vector>

#include "core/text_file.h"
#include "platform/text_codec.h"
#include "server/server_command.h"

namespace ps {
namespace {

constexpr std::string_view kName = "PayOpen";
// The name, 19 fields, "OK"; a line of this station also carries the card part of the payment
// (7 fields more), so a card amount is reported whole after a restart, and while a card request
// is out, that request (6 fields more).
constexpr size_t kCashFields = 21;
constexpr size_t kFields = 28;
constexpr size_t kInFlightFields = 34;

std::optional<int64_t> Number64(const std::string& t) {
    int64_t v = 0;
    const auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), v);
    if (ec != std::errc() || end != t.data() + t.size()) return std::nullopt;
    return v;
}

std::optional<int> Number(const std::string& t) {
    int v = 0;
    const auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), v);
    if (ec != std::errc() || end != t.data() + t.size()) return std::nullopt;
    return v;
}

std::optional<float> Factor(const std::string& t) {
    float v = 0;
    const auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), v);
    if (ec != std::errc() || end != t.data() + t.size()) return std::nullopt;
    return v;
}

std::string FactorField(float v) {
    char buf[32];
    const auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v);
    return ec == std::errc() ? std::string(buf, end) : std::string("1");
}

// The pending message in one field: its "?" become tabs, which no message carries; "0" is none.
std::string PendingField(const std::string& message) {
    if (message.empty()) return "0";
    std::string f = message;
    std::replace(f.begin(), f.end(), '?', '\t');
    return f;
}

std::string PendingMessage(const std::string& field) {
    if (field == "0") return {};
    std::string m = field;
    std::replace(m.begin(), m.end(), '\t', '?');
    return m;
}

// A request in one field: its "?" become tabs as in the pending message, other control bytes
// (a Taiwan Pay order's ETX) are left out.
std::string RequestField(std::string_view request) {
    std::string f;
    for (const char c : request) {
        const auto u = static_cast<unsigned char>(c);
        if (c == '?') {
            f += '\t';
        } else if (u >= 0x20 && u != 0x7F) {
            f += c;
        }
    }
    return f;
}

std::string Flag(bool b) {
    return b ? "1" : "0";
}

// Text from outside (pay code, mode) never carries a separator into the line.
std::string Field(std::string_view text) {
    int removed = 0;
    return CleanFieldText(text, removed);
}

}  // namespace

std::string OpenPaymentLine(const OpenPayment& p) {
    const PaymentSnapshot& s = p.snap;
    const std::string fields[] = {std::string(kName),
                                  Field(s.payCode),
                                  Field(s.id),
                                  std::to_string(static_cast<int>(p.means)),
                                  Field(s.mode),
                                  std::to_string(s.fee),
                                  std::to_string(s.paidAll),
                                  std::to_string(s.paidEarlier),
                                  Flag(s.owes),
                                  std::to_string(s.discountMoney),
                                  Field(s.stationId),
                                  std::to_string(static_cast<int>(p.report)),
                                  Field(p.waitingName),
                                  std::to_string(p.changeOwed),
                                  std::to_string(p.changeAsked),
                                  std::to_string(p.changePaid),
                                  Flag(p.shortRecorded),
                                  Flag(p.changeSettled),
                                  Flag(p.recovered),
                                  PendingField(p.pendingMessage),
                                  std::to_string(s.touchCardMoney),
                                  std::to_string(s.twPayMoney),
                                  std::to_string(s.ccMoney),
                                  Field(s.ccRef),
                                  Field(s.emDeviceId),
                                  FactorField(s.ipassFactor),
                                  FactorField(s.emFactor)};
    std::string line;
    for (const auto& f : fields) line += (line.empty() ? "" : "?") + f;
    if (p.inFlight) {
        const CardIntent& c = *p.inFlight;
        for (const std::string& f :
             {std::to_string(static_cast<int>(c.means)), Field(c.kind), std::to_string(c.amount),
              Field(c.card), std::to_string(c.balanceBefore), RequestField(c.request)})
            line += "?" + f;
    }
    return line + "?OK";
}

std::optional<OpenPayment> ParseOpenPaymentLine(std::string_view line) {
    const std::vector<std::string> f = SplitFields(line);
    if ((f.size() != kFields && f.size() != kCashFields && f.size() != kInFlightFields) ||
        f[0] != kName || f.back() != "OK")
        return std::nullopt;
    OpenPayment p;
    PaymentSnapshot& s = p.snap;
    s.payCode = f[1];
    s.id = f[2];
    s.mode = f[4];
    s.stationId = f[10];
    p.waitingName = f[12];
    const auto means = Number(f[3]), fee = Number(f[5]), paid = Number(f[6]),
               earlier = Number(f[7]), discount = Number(f[9]), report = Number(f[11]),
               owed = Number(f[13]), asked = Number(f[14]), paidOut = Number(f[15]);
    if (!means || !fee || !paid || !earlier || !discount || !report || !owed || !asked ||
        !paidOut || *means < 0 || *means > static_cast<int>(PayMeans::CreditCard) || *report < 0 ||
        *report > 2 || s.payCode.empty()) {
        return std::nullopt;
    }
    for (const size_t flag : {8u, 16u, 17u, 18u}) {
        if (f[flag] != "0" && f[flag] != "1") return std::nullopt;
    }
    p.means = static_cast<PayMeans>(*means);
    s.fee = *fee;
    s.paidAll = *paid;
    s.paidEarlier = *earlier;
    s.owes = f[8] == "1";
    s.discountMoney = *discount;
    p.report = static_cast<OpenPayment::Report>(*report);
    p.changeOwed = *owed;
    p.changeAsked = *asked;
    p.changePaid = *paidOut;
    p.shortRecorded = f[16] == "1";
    p.changeSettled = f[17] == "1";
    p.recovered = f[18] == "1";
    p.pendingMessage = PendingMessage(f[19]);
    if (f.size() >= kFields) {
        const auto touch = Number(f[20]), twPay = Number(f[21]), cc = Number(f[22]);
        const auto ipass = Factor(f[25]), em = Factor(f[26]);
        if (!touch || !twPay || !cc || !ipass || !em) return std::nullopt;
        s.touchCardMoney = *touch;
        s.twPayMoney = *twPay;
        s.ccMoney = *cc;
        s.ccRef = f[23];
        s.emDeviceId = f[24];
        s.ipassFactor = *ipass;
        s.emFactor = *em;
    }
    if (f.size() == kInFlightFields) {
        const auto means = Number(f[27]), amount = Number(f[29]);
        const auto before = Number64(f[31]);
        if (!means || !amount || !before || *means < static_cast<int>(PayMeans::IPass) ||
            *means > static_cast<int>(PayMeans::CreditCard))
            return std::nullopt;
        p.inFlight = CardIntent{static_cast<PayMeans>(*means),
                                f[28],
                                *amount,
                                f[30],
                                *before,
                                f[32] == "0" ? std::string() : PendingMessage(f[32])};
    }
    return p;
}

std::string CardIntentText(const OpenPayment& p) {
    if (!p.inFlight) return {};
    const CardIntent& c = *p.inFlight;
    static constexpr std::string_view kMeans[] = {"cash",     "discount",   "iPass",
                                                  "EasyCard", "Taiwan Pay", "credit card"};
    return std::string(kMeans[static_cast<int>(c.means)]) + " " + c.kind + " for payment " +
           p.snap.id + " (pay code " + p.snap.payCode + "), amount " + std::to_string(c.amount) +
           ", card " + c.card + ", balance before " + std::to_string(c.balanceBefore) +
           ", request " + c.request;
}

OpenPaymentFile::OpenPaymentFile(std::filesystem::path home) : home_(std::move(home)) {}

bool OpenPaymentFile::write(const OpenPayment& p) {
    return WriteBig5FileAtomic(file(), OpenPaymentLine(p) + "\r\n");
}

std::optional<std::string> OpenPaymentFile::read() const {
    std::error_code ec;
    if (!std::filesystem::exists(file(), ec)) return std::nullopt;
    const auto lines = ReadBig5Lines(file());
    if (!lines) return std::string();
    return lines->empty() ? std::string() : lines->front();
}

bool OpenPaymentFile::remove() {
    std::error_code ec;
    std::filesystem::remove(file(), ec);
    return !ec;
}

}  // namespace ps
