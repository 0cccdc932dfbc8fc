// How an open payment is written as one line of its journal and read back, and how its card
// request and its act under way read in the error log.
#include <charconv>
#include <vector>

#include "core/conversions.h"
#include "core/outside_text.h"
#include "core/record_fields.h"
#include "reporting/open_payment.h"
#include "server/server_command.h"

namespace ps {
namespace {

// The name, 19 fields, "OK"; a line of this station also carries the card part of the payment
// (7 fields more), so a card amount is reported whole after a restart, and while a card request
// is out, that request (6 fields more); an act under way puts 3 fields before the request.
constexpr size_t kCashFields = 21;
constexpr size_t kFields = 28;
constexpr size_t kInFlightFields = 34;
constexpr size_t kActFields = 3;
constexpr size_t kLastActKind = static_cast<size_t>(OutsideAct::Kind::UncertainPayout);
// Money owed back after the change rides last, as one field "L" and its amount, only while some
// is owed: a line without it reads as it always did.
constexpr char kLateMark = 'L';
// The requests given up beside the cash ride just before it, as one field "G" and the means,
// amount and kind of each ("G4,35,order" or "G4,35,order,5,80,sale"), only until the payment's
// report.
constexpr char kGivenUpMark = 'G';
constexpr size_t kMarkedFields = 2;
// The payment's number rides just before "OK", as one field "N" and the number: a line without
// it (written before payments were numbered) reads as it always did.
constexpr char kNumberMark = 'N';
// What the payout's commands left uncertain rides just before the number, as one field "U" and
// the amount, only while some is: a line without it reads as it always did.
constexpr char kUncertainMark = 'U';

std::optional<int64_t> Number64(const std::string& t) {
    return WholeNumber<int64_t>(t);
}

std::optional<int> Number(const std::string& t) {
    return WholeNumber<int>(t);
}

std::optional<float> Factor(const std::string& t) {
    return FractionNumber<float>(t);
}

std::string FactorField(float v) {
    if (v == 1.0f) return "1";  // the usual factor, as the shortest form gives it
    char buf[32];
    const auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v);
    return ec == std::errc() ? std::string(buf, end) : std::string("1");
}

// A pending message in one field: its "?" become tabs, which no message carries; "0" is none.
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

// Every pending message in the one field, in order, split by a record separator (0x1E), which no
// message carries; a field of one message reads as it always did.
constexpr char kMessageSeparator = '\x1e';

std::string PendingFields(const std::vector<std::string>& messages) {
    std::string f;
    for (const auto& m : messages) {
        if (m.empty()) continue;
        if (!f.empty()) f += kMessageSeparator;
        f += PendingField(m);
    }
    return f.empty() ? "0" : f;
}

std::vector<std::string> PendingMessages(const std::string& field) {
    std::vector<std::string> messages;
    size_t from = 0;
    while (from <= field.size()) {
        const size_t end = std::min(field.find(kMessageSeparator, from), field.size());
        std::string m = PendingMessage(field.substr(from, end - from));
        if (!m.empty()) messages.push_back(std::move(m));
        from = end + 1;
    }
    return messages;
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

// The card row's fields ride after the request, each behind a unit separator (0x1F), which no
// request or field carries; a request without them reads as it always did. The mark of its
// payment's cash reported rides behind a fourth, "1", only when set: a station that knows only
// the row's three reads past it.
constexpr char kRowSeparator = '\x1f';
constexpr std::string_view kCashReportedMark = "1";

std::string IntentRowFields(const CardIntent& c) {
    if (c.entry.empty() && c.logRequest.empty() && c.record.empty() && !c.cashReported) return {};
    int removed = 0;
    std::string f;
    for (const std::string* v : {&c.entry, &c.logRequest, &c.record}) {
        f += kRowSeparator;
        f += CleanFieldText(*v, removed);
    }
    if (c.cashReported) {
        f += kRowSeparator;
        f += kCashReportedMark;
    }
    return f;
}

void ReadIntentRowFields(const std::string& fields, CardIntent& c) {
    std::string cashReported;
    std::string* into[] = {&c.entry, &c.logRequest, &c.record, &cashReported};
    size_t at = 0;
    for (std::string* v : into) {
        if (at >= fields.size() || fields[at] != kRowSeparator) break;
        const size_t end = std::min(fields.find(kRowSeparator, at + 1), fields.size());
        *v = fields.substr(at + 1, end - at - 1);
        at = end;
    }
    c.cashReported = cashReported == kCashReportedMark;
}

std::string_view Flag(bool b) {
    return b ? "1" : "0";
}

// Text from outside (pay code, mode) never carries a separator into the line.
std::string Field(std::string_view text) {
    int removed = 0;
    return CleanFieldText(text, removed);
}

std::string_view MeansName(PayMeans m) {
    static constexpr std::string_view kMeans[] = {"cash",     "discount",   "iPass",
                                                  "EasyCard", "Taiwan Pay", "credit card"};
    return kMeans[static_cast<int>(m)];
}

// A request as the error log names it: "credit card sale", "Taiwan Pay order".
std::string RequestName(const CardIntent& c) {
    return std::string(MeansName(c.means)) + " " + c.kind;
}

std::string GivenUpField(const std::vector<CardIntent>& given) {
    std::string f(1, kGivenUpMark);
    for (const CardIntent& c : given) {
        if (f.size() > 1) f += ',';
        f += std::to_string(static_cast<int>(c.means)) + "," + std::to_string(c.amount) + "," +
             Field(c.kind);
    }
    return f;
}

// Each request is three parts, its kind never empty; any other count is a damaged field.
std::optional<std::vector<CardIntent>> GivenUpIntents(const std::string& field) {
    if (field.empty() || field[0] != kGivenUpMark) return std::nullopt;
    std::vector<std::string> parts;
    for (size_t from = 1;;) {
        const size_t comma = field.find(',', from);
        parts.push_back(field.substr(from, comma - from));
        if (comma == std::string::npos) break;
        from = comma + 1;
    }
    if (parts.size() % 3 != 0) return std::nullopt;
    std::vector<CardIntent> given;
    for (size_t i = 0; i < parts.size(); i += 3) {
        const auto means = Number(parts[i]);
        const auto amount = Number(parts[i + 1]);
        if (!means || !amount || *means < static_cast<int>(PayMeans::IPass) ||
            *means > static_cast<int>(PayMeans::CreditCard) || parts[i + 2].empty())
            return std::nullopt;
        CardIntent c;
        c.means = static_cast<PayMeans>(*means);
        c.amount = *amount;
        c.kind = Field(parts[i + 2]);
        given.push_back(std::move(c));
    }
    return given;
}

}  // namespace

std::string OpenPaymentLine(const OpenPayment& p) {
    const PaymentSnapshot& s = p.snap;
    // Built in place: the line is made at every change of the payment.
    std::string line;
    line.reserve(192);
    auto text = [&](std::string_view f) {
        if (!line.empty()) line += '?';
        line += f;
    };
    auto number = [&](int64_t v) {
        char buf[24];
        const auto r = std::to_chars(buf, buf + sizeof buf, v);
        text(std::string_view(buf, static_cast<size_t>(r.ptr - buf)));
    };
    text(kOpenPaymentName);
    text(Field(s.payCode));
    text(Field(s.id));
    number(static_cast<int>(p.means));
    text(Field(s.mode));
    number(s.fee);
    number(s.paidAll);
    number(s.paidEarlier);
    text(Flag(s.owes));
    number(s.discountMoney);
    text(Field(s.stationId));
    number(static_cast<int>(p.report));
    text(Field(p.waitingName));
    number(p.changeOwed);
    number(p.changeAsked);
    number(p.changePaid);
    text(Flag(p.shortRecorded));
    text(Flag(p.changeSettled));
    text(Flag(p.recovered));
    text(PendingFields(p.pendingMessages));
    number(s.touchCardMoney);
    number(s.twPayMoney);
    number(s.ccMoney);
    text(Field(s.ccRef));
    text(Field(s.emDeviceId));
    text(FactorField(s.ipassFactor));
    text(FactorField(s.emFactor));
    if (p.act) {
        number(static_cast<int>(p.act->kind));
        number(p.act->amount);
        text(RequestField(p.act->text));
    }
    if (p.inFlight) {
        const CardIntent& c = *p.inFlight;
        number(static_cast<int>(c.means));
        text(Field(c.kind));
        number(c.amount);
        text(Field(c.card));
        number(c.balanceBefore);
        text(RequestField(c.request) + IntentRowFields(c));
    }
    if (!p.givenUp.empty()) text(GivenUpField(p.givenUp));
    if (p.lateOwed > 0) {
        line += '?';
        line += kLateMark;
        line += std::to_string(p.lateOwed);
    }
    if (p.changeUncertain > 0) {
        line += '?';
        line += kUncertainMark;
        line += std::to_string(p.changeUncertain);
    }
    if (p.number > 0) {
        line += '?';
        line += kNumberMark;
        line += std::to_string(p.number);
    }
    line += "?OK";
    return line;
}

namespace {

// A line's fields without its number.
std::optional<OpenPayment> ParseFields(std::vector<std::string> f) {
    // The marked fields make every known count one or two more, each in its place.
    int lateOwed = 0;
    std::vector<CardIntent> givenUp;
    for (const size_t n :
         {kFields, kFields + kActFields, kInFlightFields, kInFlightFields + kActFields}) {
        if (f.size() <= n || f.size() > n + kMarkedFields) continue;
        const size_t first = n - 1;
        size_t at = first;
        if (f[at].starts_with(kGivenUpMark)) {
            auto intents = GivenUpIntents(f[at]);
            if (!intents) return std::nullopt;
            givenUp = std::move(*intents);
            ++at;
        }
        if (at + 1 < f.size() && f[at].starts_with(kLateMark)) {
            const auto amount = Number(f[at].substr(1));
            if (!amount || *amount <= 0) return std::nullopt;
            lateOwed = *amount;
            ++at;
        }
        if (at + 1 != f.size()) return std::nullopt;
        f.erase(f.begin() + static_cast<std::ptrdiff_t>(first),
                f.begin() + static_cast<std::ptrdiff_t>(at));
        break;
    }
    const bool hasAct =
        f.size() == kFields + kActFields || f.size() == kInFlightFields + kActFields;
    if ((f.size() != kFields && f.size() != kCashFields && f.size() != kInFlightFields &&
         !hasAct) ||
        f[0] != kOpenPaymentName || f.back() != "OK")
        return std::nullopt;
    std::optional<OutsideAct> act;
    if (hasAct) {
        const size_t at = kFields - 1;
        const auto kind = Number(f[at]), amount = Number(f[at + 1]);
        if (!kind || !amount || *kind < 1 || static_cast<size_t>(*kind) > kLastActKind ||
            f[at + 2].empty())
            return std::nullopt;
        act = OutsideAct{static_cast<OutsideAct::Kind>(*kind), *amount, PendingMessage(f[at + 2])};
        f.erase(f.begin() + static_cast<std::ptrdiff_t>(at),
                f.begin() + static_cast<std::ptrdiff_t>(at + kActFields));
    }
    OpenPayment p;
    PaymentSnapshot& s = p.snap;
    // Text is read as the station writes it, without control bytes or "?": a damaged line's stray
    // byte would otherwise be dropped at the next write and leave, say, an empty pay code that
    // the next start-up refuses.
    s.payCode = Field(f[1]);
    s.id = Field(f[2]);
    s.mode = Field(f[4]);
    s.stationId = Field(f[10]);
    p.waitingName = Field(f[12]);
    const auto means = Number(f[3]), fee = Number(f[5]), paid = Number(f[6]),
               earlier = Number(f[7]), discount = Number(f[9]), report = Number(f[11]),
               owed = Number(f[13]), asked = Number(f[14]), paidOut = Number(f[15]);
    if (!means || !fee || !paid || !earlier || !discount || !report || !owed || !asked ||
        !paidOut || *means < 0 || *means > static_cast<int>(PayMeans::CreditCard) || *report < 0 ||
        *report > 3 || s.payCode.empty()) {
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
    p.pendingMessages = PendingMessages(f[19]);
    if (f.size() >= kFields) {
        const auto touch = Number(f[20]), twPay = Number(f[21]), cc = Number(f[22]);
        const auto ipass = Factor(f[25]), em = Factor(f[26]);
        if (!touch || !twPay || !cc || !ipass || !em) return std::nullopt;
        s.touchCardMoney = *touch;
        s.twPayMoney = *twPay;
        s.ccMoney = *cc;
        s.ccRef = Field(f[23]);
        s.emDeviceId = Field(f[24]);
        s.ipassFactor = *ipass;
        s.emFactor = *em;
    }
    if (f.size() == kInFlightFields) {
        const auto means = Number(f[27]), amount = Number(f[29]);
        const auto before = Number64(f[31]);
        if (!means || !amount || !before || *means < static_cast<int>(PayMeans::IPass) ||
            *means > static_cast<int>(PayMeans::CreditCard))
            return std::nullopt;
        std::string request = f[32];
        const size_t row = request.find(kRowSeparator);
        const std::string rowFields = row == std::string::npos ? "" : request.substr(row);
        if (row != std::string::npos) request.erase(row);
        p.inFlight = CardIntent{static_cast<PayMeans>(*means),
                                Field(f[28]),
                                *amount,
                                Field(f[30]),
                                *before,
                                request == "0" ? std::string() : PendingMessage(request)};
        ReadIntentRowFields(rowFields, *p.inFlight);
    }
    p.act = std::move(act);
    p.givenUp = std::move(givenUp);
    p.lateOwed = lateOwed;
    return p;
}

// The field before "OK" as a mark and its positive number, and the fields without it.
template <typename T>
std::optional<std::pair<T, std::vector<std::string>>> PeeledMark(const std::vector<std::string>& f,
                                                                 char mark) {
    if (f.size() <= 2 || !f[f.size() - 2].starts_with(mark)) return std::nullopt;
    const auto value = WholeNumber<T>(std::string_view(f[f.size() - 2]).substr(1));
    if (!value || *value <= 0) return std::nullopt;
    std::vector<std::string> rest = f;
    rest.erase(rest.end() - 2);
    return std::pair{*value, std::move(rest)};
}

// A line's fields without its number. A field that only looks like a mark (a request's text)
// is read as the field it is.
std::optional<OpenPayment> ParseMarkedFields(std::vector<std::string> f) {
    if (const auto u = PeeledMark<int>(f, kUncertainMark)) {
        if (auto p = ParseFields(u->second)) {
            p->changeUncertain = u->first;
            return p;
        }
    }
    return ParseFields(std::move(f));
}

}  // namespace

std::optional<OpenPayment> ParseOpenPaymentLine(std::string_view line) {
    std::vector<std::string> f = SplitFields(line);
    if (const auto n = PeeledMark<uint64_t>(f, kNumberMark)) {
        if (auto p = ParseMarkedFields(n->second)) {
            p->number = n->first;
            return p;
        }
    }
    return ParseMarkedFields(std::move(f));
}

std::string CardIntentText(const OpenPayment& p) {
    if (!p.inFlight) return {};
    const CardIntent& c = *p.inFlight;
    return RequestName(c) + " for payment " + EscapedOutside(p.snap.id) + " (pay code " +
           EscapedOutside(p.snap.payCode) + "), amount " + std::to_string(c.amount) + ", card " +
           EscapedOutside(c.card) + ", balance before " + std::to_string(c.balanceBefore) +
           ", request " + EscapedOutside(c.request);
}
std::string ChangeIfChargedText(const OpenPayment& p, const std::vector<CardIntent>& charged,
                                int beyond) {
    std::string names;
    for (size_t i = 0; i < charged.size(); ++i) {
        if (i > 0) names += i + 1 == charged.size() ? " and the " : ", the ";
        names += RequestName(charged[i]);
    }
    return "change owed if the " + names + (charged.size() > 1 ? " were" : " was") +
           " charged for payment " + EscapedOutside(p.snap.id) + " (pay code " +
           EscapedOutside(p.snap.payCode) + "), amount " + std::to_string(beyond);
}
std::string OutsideActText(const OpenPayment& p) {
    if (!p.act) return {};
    const OutsideAct& a = *p.act;
    const std::string name = a.text.substr(0, a.text.find('?'));
    const std::string tail = " for payment " + EscapedOutside(p.snap.id) + " (pay code " +
                             EscapedOutside(p.snap.payCode) + "), amount " +
                             std::to_string(a.amount);
    switch (a.kind) {
        case OutsideAct::Kind::MoneyMessage:
            return "money message " + name + tail + ", not known whether it reached the car park";
        case OutsideAct::Kind::ChangeMessage:
            return "change message " + name + tail + ", not known whether it reached the car park";
        case OutsideAct::Kind::Payout:
        case OutsideAct::Kind::UncertainPayout: {
            // The command itself where the device named it (its coins, the hopper).
            const auto u = ParseUncertainPayoutAct(a);
            const std::string& command = u ? u->command : a.text;
            return "change payout" + tail + (command == "payout" ? "" : ", " + command) +
                   ", not known whether it went out";
        }
        case OutsideAct::Kind::Shortfall:
            return "change not paid" + tail + ", not known whether it was written down";
    }
    return {};
}

std::string UncertainPayoutDescription(const OpenPayment& p) {
    return " uncertain: " + OutsideActText(p) + "; neither paid again nor counted as paid or short";
}

std::string UncertainPayoutActText(const UncertainPayoutParts& u) {
    return u.day + "," + u.where + "," + u.command;
}

std::optional<UncertainPayoutParts> ParseUncertainPayoutAct(const OutsideAct& act) {
    if (act.kind != OutsideAct::Kind::UncertainPayout) return std::nullopt;
    const auto f = FirstFields(act.text, 2, ',');
    if (!f || (*f)[2].empty()) return std::nullopt;
    return UncertainPayoutParts{std::string((*f)[0]), std::string((*f)[1]), std::string((*f)[2])};
}

std::string ShortfallActText(const ShortfallActParts& s) {
    return s.day + "," + std::to_string(s.asked) + "," + std::to_string(s.paid) + "," + s.where +
           "," + s.id;
}

std::optional<ShortfallActParts> ParseShortfallAct(const OutsideAct& act) {
    if (act.kind != OutsideAct::Kind::Shortfall) return std::nullopt;
    const auto f = FirstFields(act.text, 4, ',');
    if (!f) return std::nullopt;
    const auto asked = WholeNumber<int>((*f)[1]), paid = WholeNumber<int>((*f)[2]);
    if (!asked || !paid) return std::nullopt;
    return ShortfallActParts{std::string((*f)[0]), *asked, *paid, std::string((*f)[3]),
                             std::string((*f)[4])};
}

}  // namespace ps
