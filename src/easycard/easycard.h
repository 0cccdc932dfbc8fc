// The EasyCard reader on MSComm_EM and its authorisation host on Winsock3. The reader is driven
// with one request block and one reply block per exchange; an exchange asked for while another
// still waits (a handler running inside the wait) waits its turn and gets its own reply. The
// reader signs on at start-up, through the authorisation host when its quota calls for it, and
// Label81 shows "正常" while EasyCard can be offered.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/event_loop.h"
#include "platform/serial_port.h"
#include "platform/tcp_socket.h"
#include "server/server_command.h"
#include "station/subsystem.h"

namespace ps {

class EasyCard : public Subsystem {
  public:
    using Subsystem::Subsystem;
    ~EasyCard() override;

    SerialPort& MSComm_EM();  // EasyCard reader, 57600,N,8,1, no receive events

    // One exchange: the block text without its check byte goes out, the reply block comes back
    // as hex text, or an empty text when no whole reply came within the time-out (seconds).
    std::string SendComZM(const std::string& frame, int16_t timeout);
    // The result of a reply: "Success", a status code, a driver's text or empty; keeps the data
    // of a good reply of the expected length.
    std::string ChkRet(const std::string& reply);

    // Reader reset and sign-on; each true when the reader reported success, Label81 shows it.
    bool EMReader_ReSet();
    bool EMReader_OffLine();
    bool EMReader_SignOnQuery();
    bool EMReader_SignOn();
    // Finds the EasyCard blacklist file of the central management system.
    void LoadEMBlackListName();

    // The authorisation host.
    TcpSocket& Winsock3();
    void SendR6Request();
    void SendR6Confirm();
    // One whole message of the host, assembled by its length in front.
    void Winsock3_DataArrival(const std::string& message);

    // The server's answer to the blacklist query.
    void cmdEMBLUserRespone(const ServerCommand& c);

    // The card payment on the touch screen's card panel: the search (every 500 ms), the read
    // with its balance, flag, type and blacklist tests, then the deduct or the lock.
    Timer& Timer_SearchEM();  // card search during a payment
    void EMSearchCardStep1();
    void EMSearchCardStep2();
    void ReadEMCard();
    bool CheckCardCanAutoload();
    void DeductEMCard();
    void DeductEMCardAutoload();
    void LockEMCard(const std::string& cardNo);
    // A deduct a stopped station left without its answer: once the reader is reset at start-up,
    // the card still on it is read and its balance settles the deduct; no card, another card or
    // no reader writes it down as uncertain. Nothing is deducted again.
    void ReadBackRecoveredRequest();
    // The card-data view of a read reply into Text2.
    void ShowEMCardInfo(const std::string& reply, const std::string& dateText);
    // A card exchange of the payment is under way (search, read, blacklist wait, deduct, lock):
    // the payment countdown holds its end meanwhile.
    bool CardExchangeInFlight() const { return inFlight_ > 0; }

    // Values of the sign-on and the authorisation.
    std::string mEMResetTimeHex;  // date-time of the last online reset, ASCII as hex
    std::string mEMSignOnStatus;  // "9000" or "6308"
    bool mEMReAuthNeeded = false;
    std::string mR6Reply;  // the host's last reply, 406 hex digits
    // Retries of the card read and the blacklist query in this payment.
    int16_t mEMRetryCount = 0;

  private:
    struct Exchange;
    // A deduct that may have taken money without saying so: what the card held before it.
    struct UnsettledDeduct {
        bool open = false;
        int32_t before = 0;
        int32_t amount = 0;
        int32_t autoLoadValue = 0;
        bool autoload = false;
        std::string cardNo;
        std::string paymentId;  // Lab_ID of the payment it belongs to
    };
    struct CardBalance {
        std::string cardNo;
        int32_t balance = 0;
        std::string record;  // the reply's record and status word
    };
    bool SearchCard(std::string_view step);
    // The steps of ReadEMCard.
    struct CardRead {
        std::string result;  // ChkRet's, cleared for a good status on no whole record
        std::string reply;   // the reply as Text3 holds it
    };
    enum class BlacklistAnswer { NoLink, None, Listed, Clear };
    CardRead RequestCardRecord();
    void ReadFailed(const CardRead& read);
    // The card is searched for again while the payment has retries left.
    bool RetryCardSearch();
    int32_t TakeCardRecord(const std::string& reply);
    bool SettledEarlierDeduct(int32_t balance);
    bool BalanceOrAutoloadPays();
    BlacklistAnswer AskBlacklist();
    void BlacklistUnanswered();
    void LockBlacklistedCard();
    bool CardKindAccepted();
    void HandToDeduct();
    // An amount or balance as the 16-bit columns of the card log take it.
    static int16_t Log16(double v);
    // The card is asked for what the payment still owes now (into Label8): cash taken since the
    // panel opened, also in the read's and the blacklist query's waits, is not charged again.
    // With nothing owed, or the card payment called off, it is asked nothing: 0, and the panel
    // shows the refusal.
    int AskWhatIsOwed(const std::string& handler);
    void Deduct(bool autoload);
    // The deduct went through: the serial, the panel, the payment labels, the log row, Timer9.
    void BookDeduct(int32_t after);
    // After a deduct without a valid reply (or a last "tap again"): the card read again says
    // whether it was debited; when it was not, the deduct's own result is shown.
    void SettleUnansweredDeduct(const std::string& shown);
    // A read after an unsettled deduct: true when it settled the payment (or must stop it).
    bool SettledByBalance(int32_t balance);
    std::optional<CardBalance> ReadCardBack();
    static bool Debited(const UnsettledDeduct& d, int32_t balance);
    void LogSettlement(const UnsettledDeduct& d, const std::string& outcome,
                       const std::optional<int32_t>& after);
    void StartResultCountdown();
    void Refuse(const std::string& status, const std::string& message);
    // The command exchange of every reader command: the block in Text10, the reply in the box,
    // the trace line, then ChkRet under the command's own operation name.
    std::string Command(const std::string& apdu, const char* replyBox, const std::string& title);
    // Label81 and Text2 after a reset or sign-on command.
    bool Outcome(const std::string& result, bool success);
    // Moves the exchanges along: the first waiting one is written, its reply collected and
    // checked; then the next. Called from every waiting exchange's loop.
    void pumpExchanges();
    void logBadInput(const std::string& what, const std::string& bytes);
    void winsock3Received(std::string bytes);

    std::unique_ptr<SerialPort> mscommEM_;
    std::unique_ptr<Timer> timerSearchEM_;
    std::unique_ptr<TcpSocket> winsock3_;
    std::deque<std::shared_ptr<Exchange>> exchanges_;
    std::string held_;      // bytes read from the reader not yet part of a reply
    std::string r6Pieces_;  // the host's message so far
    UnsettledDeduct unsettled_;
    int inFlight_ = 0;
};

}  // namespace ps
