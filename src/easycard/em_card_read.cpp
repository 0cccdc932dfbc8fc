// The front half of an EasyCard payment on the touch screen's card panel: the card search in two
// steps, the read of the card record, the balance, autoload, flag and type tests, and the
// server's blacklist query; then the card goes to the deduct or the lock.
#include <string_view>
#include <utility>

#include "core/conversions.h"
#include "easycard/easycard.h"
#include "easycard/em_card_record.h"
#include "easycard/em_requests.h"
#include "ipass/card_conversions.h"
#include "ipass/ipass.h"
#include "ipass/stored_value_logs.h"
#include "reporting/reporting.h"
#include "server/server_link.h"
#include "station/station.h"
#include "ui/customer_interface.h"

namespace ps {
namespace {

constexpr std::string_view kNotApplicable = "票卡不適用";

// The card function byte's tests, in order; the first hit refuses the card. Bits are numbered
// from the least significant.
struct FlagTest {
    int bit;
    char refusedWhen;
    std::string_view status;
    std::string_view message;
};
constexpr FlagTest kFlagTests[] = {
    {0, '0', kNotApplicable, "票卡不適用，請重新操作。"},
    {1, '1', "卡片失效", "卡片失效，請重新操作。"},
    {2, '1', kNotApplicable, "票卡不適用，請重新操作。"},
    {4, '0', kNotApplicable, "票卡不適用，請重新操作。"},
};
constexpr std::string_view kRefusedTypes[] = {"09", "0B", "0C"};

// The read's refusals and the text each shows.
struct CardRefusal {
    std::string_view status;
    std::string_view text;
};
constexpr CardRefusal kCardRefusals[] = {
    {"640E", "票卡餘額異常"},
    {"6418", "已設定限用"},
    {"6103", "卡片失效\r\n(請洽悠遊卡公司)"},
};

// The counter of a card exchange in flight, for as long as one runs.
struct InFlight {
    explicit InFlight(int& n) : n_(n) { ++n_; }
    ~InFlight() { --n_; }
    InFlight(const InFlight&) = delete;
    InFlight& operator=(const InFlight&) = delete;
    int& n_;
};

std::string Digits(const std::string& text, size_t from1, size_t count) {
    return from1 - 1 < text.size() ? text.substr(from1 - 1, count) : std::string();
}

}  // namespace

Timer& EasyCard::Timer_SearchEM() {
    if (!timerSearchEM_) {
        timerSearchEM_ = station().loop().createTimer("Timer_SearchEM");
        timerSearchEM_->setInterval(500);
        timerSearchEM_->onTick(station().guarded("Timer_SearchEM_Timer", [this] {
            // A tick while the card is still being searched for or read is let go: the reader
            // takes one exchange at a time and the card in hand is being handled.
            if (inFlight_ == 0) EMSearchCardStep1();
        }));
    }
    return *timerSearchEM_;
}

void EasyCard::StartResultCountdown() {
    Station& s = station();
    s.state().gShowIPassMsgCount = s.settings().gShowIPassMsgCountInit;
    s.ipass().Timer19().setEnabled(true);
}

void EasyCard::Refuse(const std::string& status, const std::string& message) {
    Station& s = station();
    // A deduct refused or settled as not taken is in flight no longer.
    s.reporting().CardRequestAnswered(PayMeans::EasyCard);
    s.screen()["frm_Touch.Label11"].setCaption(status);
    s.ui().ShowMessage(message);
    StartResultCountdown();
}

// One search request: "00" asks whether a card is there, "01" takes it for the transaction.
// False, with the reader's text on the panel, when the reader did not find it.
bool EasyCard::SearchCard(std::string_view step) {
    Screen& sc = station().screen();
    const auto amount = static_cast<int32_t>(Val(sc["frm_Touch.Label8"].caption()));
    const std::string result = Command("8051020204" + AmountLE3(amount) + std::string(step) + "09",
                                       "Text3", std::string());
    if (result != "Success") {
        sc["frm_Touch.Label11"].setCaption(result);
        return false;
    }
    Timer_SearchEM().setEnabled(false);
    return true;
}

void EasyCard::EMSearchCardStep1() {
    InFlight guard(inFlight_);
    if (SearchCard("00")) EMSearchCardStep2();
}

void EasyCard::EMSearchCardStep2() {
    InFlight guard(inFlight_);
    if (!SearchCard("01")) return;
    station().Delay(1);
    ReadEMCard();
}

void EasyCard::ReadEMCard() {
    InFlight guard(inFlight_);
    const CardRead read = RequestCardRecord();
    if (read.result != "Success") {
        ReadFailed(read);
        return;
    }
    const int32_t balance = TakeCardRecord(read.reply);
    if (SettledEarlierDeduct(balance)) return;
    if (AskWhatIsOwed("ReadEMCard") <= 0) return;
    if (!BalanceOrAutoloadPays()) return;
    State& st = station().state();
    if (st.gCoinTimeLeft < 5) st.gCoinTimeLeft = 5;
    ShowEMCardInfo(read.reply, PackedDateText(Digits(read.reply, 51, 4)));
    switch (AskBlacklist()) {
        case BlacklistAnswer::NoLink:
            // The driver sees the card data and nothing more: no deduct without the query.
            return;
        case BlacklistAnswer::None:
            BlacklistUnanswered();
            return;
        case BlacklistAnswer::Listed:
            LockBlacklistedCard();
            return;
        case BlacklistAnswer::Clear:
            break;
    }
    if (!CardKindAccepted()) return;
    HandToDeduct();
}

// The read request, with the cancel key available meanwhile; the result and the reply as the
// reader gave it.
EasyCard::CardRead EasyCard::RequestCardRecord() {
    Station& s = station();
    State& st = s.state();
    Screen& sc = s.screen();
    sc["frm_Touch.Command4"].setEnabled(true);
    st.gEMCmdName = "PPR_EDCARead";
    st.gPPR_EDCARead_Respone_String.clear();
    st.gEMCardFunction = "00000000";
    st.gEMTxnTime = WholeSecond(s.loop().now());
    const std::string apdu = "8001010010" + std::string("00") +
                             AsciiHex(st.gEMSerial.substr(0, 6)) +
                             DateToUnixDateTimeShift(st.gEMTxnTime) + "0000000000" + "A0";
    CardRead read{Command(apdu, "Text3", "ReadEMCard Request"), sc["Text3"].caption()};
    // A good status on a reply that is not a whole record has no fields where they belong.
    if (read.result == "Success" && st.gPPR_EDCARead_Respone_String.empty()) {
        s.WrErrLog(-1, "ReadEMCard",
                   " read reply of " + std::to_string(read.reply.size()) +
                       " digits is not a card record: " + read.reply);
        read.result.clear();
    }
    return read;
}

// A card the reader refuses ends the payment almost at once; any other failure searches again,
// up to the payment's retries.
void EasyCard::ReadFailed(const CardRead& read) {
    Station& s = station();
    State& st = s.state();
    Screen& sc = s.screen();
    IPass& card = s.ipass();
    Timer_SearchEM().setEnabled(false);
    card.mCardText = read.reply.size() > 6 ? read.reply.substr(6, 324) : std::string();
    for (const auto& refusal : kCardRefusals) {
        if (read.result != refusal.status) continue;
        sc["frm_Touch.Label11"].setCaption(std::string(refusal.text));
        card.AddEMLog(sc["Lab_ID"].caption(), LogTimeText(st.gLogInDate),
                      Log16(Val(sc["frm_Touch.Label9"].caption())),
                      Log16(Val(sc["frm_Touch.Label8"].caption())),
                      Log16(Val(sc["frm_Touch.Label10"].caption())), card.mCardText, "", "");
        st.gCoinTimeLeft = 2;
        StartResultCountdown();
        return;
    }
    sc["frm_Touch.Label11"].setCaption(read.result);
    if (RetryCardSearch()) return;
    st.gCoinTimeLeft = 2;
    StartResultCountdown();
}

bool EasyCard::RetryCardSearch() {
    if (mEMRetryCount >= 3) return false;
    ++mEMRetryCount;
    Timer_SearchEM().setEnabled(true);
    return true;
}

// The record of a good read: the card's number and its balance, shown on the panel.
int32_t EasyCard::TakeCardRecord(const std::string& reply) {
    Station& s = station();
    IPass& card = s.ipass();
    s.screen()["frm_Touch.Label11"].setCaption("查詢完成");
    Timer_SearchEM().setEnabled(false);
    card.mCardText = reply.substr(6, 324);
    s.state().gEMCardNo = card.mCardText.substr(64, 14);
    const std::string be = Digits(reply, 47, 2) + Digits(reply, 45, 2);
    int32_t balance = static_cast<int32_t>(LeadingHexValue(be));
    if (balance >= 0x8000) balance -= 0x10000;
    s.screen()["frm_Touch.Label9"].setCaption(SignedText(balance));
    return balance;
}

// The card read again after a deduct that may have taken money: true when its balance settled
// that deduct (or must stop the payment). One left over from an earlier payment can no longer be
// settled here: it stays in the logs as uncertain.
bool EasyCard::SettledEarlierDeduct(int32_t balance) {
    Station& s = station();
    if (unsettled_.open && unsettled_.paymentId != s.screen()["Lab_ID"].caption()) {
        LogSettlement(std::exchange(unsettled_, {}),
                      "uncertain, the payment ended before the card was read back", std::nullopt);
        s.reporting().CardRequestUncertain("DeductEMCard",
                                           "the payment ended before the card was read back");
    }
    return unsettled_.open && SettledByBalance(balance);
}

// A balance short of the amount will do only when the card may autoload; the autoload test runs
// in any case.
bool EasyCard::BalanceOrAutoloadPays() {
    Screen& sc = station().screen();
    const bool canAutoload = CheckCardCanAutoload();
    if (Val(sc["frm_Touch.Label8"].caption()) > Val(sc["frm_Touch.Label9"].caption()) &&
        !canAutoload) {
        Refuse("票卡餘額不足", "票卡餘額不足，請重新操作。");
        return false;
    }
    return true;
}

// The server's blacklist query for the card, with its waits of up to 3.5 s for the answer.
EasyCard::BlacklistAnswer EasyCard::AskBlacklist() {
    Station& s = station();
    IPass& card = s.ipass();
    card.mBLWaitCount = 0;
    card.mBLReplied = false;
    card.mBLBlacklisted = false;
    TcpSocket& link = s.server().Winsock1();
    if (link.state() != kSockConnected) return BlacklistAnswer::NoLink;
    s.server().SendServerText(link, "CheckEMBLUser?" + s.state().gEMCardNo + "?OK");
    do {
        ++card.mBLWaitCount;
        s.Delay(0.5);
    } while (!card.mBLReplied && card.mBLWaitCount <= 6);
    if (!card.mBLReplied) return BlacklistAnswer::None;
    return card.mBLBlacklisted ? BlacklistAnswer::Listed : BlacklistAnswer::Clear;
}

// No answer: the card is searched for again, up to the payment's retries.
void EasyCard::BlacklistUnanswered() {
    Screen& sc = station().screen();
    sc["frm_Touch.Label9"].setCaption("");
    sc["frm_Touch.Label11"].setCaption("等待感應");
    sc["frm_Touch.Command4"].setEnabled(true);
    if (RetryCardSearch()) return;
    Refuse("超過失敗次數", "超過失敗次數，請重新操作。");
}

void EasyCard::LockBlacklistedCard() {
    Screen& sc = station().screen();
    sc["frm_Touch.Command4"].setEnabled(false);
    sc["frm_Touch.Label11"].setCaption("黑名單卡");
    LockEMCard(station().ipass().mCardText.substr(64, 14));
}

// The card function byte's flags and the card type; the first test that fails refuses the card.
bool EasyCard::CardKindAccepted() {
    const std::string& cardText = station().ipass().mCardText;
    const std::string flags =
        FillZero(TenToTwo(static_cast<int32_t>(LeadingHexValue(cardText.substr(2, 2)))), 8);
    for (const auto& test : kFlagTests) {
        if (flags[flags.size() - 1 - static_cast<size_t>(test.bit)] == test.refusedWhen) {
            Refuse(std::string(test.status), std::string(test.message));
            return false;
        }
    }
    const std::string type = cardText.substr(50, 2);
    for (std::string_view refused : kRefusedTypes) {
        if (type == refused) {
            Refuse(std::string(kNotApplicable), "票卡不適用，請重新操作。");
            return false;
        }
    }
    return true;
}

// The cancel key is withdrawn; a balance short of the amount goes to the autoload deduct.
void EasyCard::HandToDeduct() {
    Screen& sc = station().screen();
    sc["frm_Touch.Command4"].setEnabled(false);
    if (Val(sc["frm_Touch.Label8"].caption()) > Val(sc["frm_Touch.Label9"].caption())) {
        DeductEMCardAutoload();
    } else {
        DeductEMCard();
    }
}

bool EasyCard::CheckCardCanAutoload() {
    State& st = station().state();
    const std::string& record = st.gPPR_EDCARead_Respone_String;
    if (st.gEMCardFunction.size() < 5 || st.gEMCardFunction[4] == '0') return false;
    if (record.size() < 320) return false;
    if (record.substr(50, 2) != "08") return false;
    if (LeadingHexValue(record.substr(188, 2)) >= 1 && record.substr(190, 4) == "0000")
        return false;
    return st.gEMAutoLoadQuota >= HexLE3ToLong(record.substr(4, 6));
}

void EasyCard::ShowEMCardInfo(const std::string& reply, const std::string& dateText) {
    station().screen()["Text2"].setCaption(EMCardInfoText(reply, dateText));
}

}  // namespace ps
