// The iPass reader, the stored-value logs and the credit-card terminal.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/clock.h"
#include "platform/event_loop.h"
#include "platform/serial_port.h"
#include "server/server_command.h"
#include "station/subsystem.h"

namespace ps {

class IPass : public Subsystem {
  public:
    using Subsystem::Subsystem;

    // Used by server link; filled by its owner.
    void cmdIPassBLUserRespone(const ServerCommand& c);
    void cmdRevIPassSuccess(const ServerCommand& c);
    void cmdGetIPassLog(const ServerCommand& c);
    // The idle iPass polling: Timer31 on.
    void EnableTimer31();
    ~IPass() override;

    // The text of a reader status for the driver; notes in gIPassWriteError whether it was a
    // failed write to the card.
    std::string IPassStatusMessage(std::string_view code);

    // The stored-value transaction logs of both readers. A row goes to IPass.db or EM.db in the
    // program folder and to the day's e-money detail file; a row the database does not take is
    // kept as a file in IPassErr or EMErr. The three amounts are 16-bit as the readers give them.
    void AddIPassLog(std::string UserID, const std::string& LoginDate, int16_t InitBalance,
                     int16_t TranAmount, int16_t TranBalance, const std::string& CradInfo,
                     const std::string& RequestComm, std::string ResponeComm);
    void AddEMLog(const std::string& UserID, const std::string& LoginDate, int16_t InitBalance,
                  int16_t TranAmount, int16_t TranBalance, const std::string& CradInfo,
                  const std::string& RequestComm, const std::string& ResponeComm);
    // Kind 1 the iPass detail file, kind 0 the EasyCard one, any other nothing; false when the
    // line could not be written (a missing detail folder is no failure: nothing is due there).
    bool WrEMoneyDetail(uint8_t kind, const std::string& line);
    // The EasyCard reader trace of the day, each entry followed by an empty line.
    void WrEMLog(const std::string& text);
    // A lost EasyCard row, as a file of its own in EMErr.
    void WrEM(const std::string& text);

    // Blacklist query of both stored-value readers: the server's answer sets the flags, the card
    // flows wait for mBLReplied.
    int16_t mBLWaitCount = 0;
    bool mBLReplied = false;
    bool mBLBlacklisted = false;
    bool mBLCloseAutoload = false;
    // Texts of both readers' card flows, logged as CradInfo, RequestComm and ResponeComm.
    std::string mCardText;
    std::string mCardRequestText;
    std::string mCardResponseText;

    // Reader fields kept from the sign-on: data bytes 2-5 and 6-7 of the first reply, the data of
    // the second, the code of the authentication tool.
    std::string mIPassStep1Data;
    std::string mIPassStep1Tail;
    std::string mIPassStep2Data;
    std::string mIPassAuthCode;

    // Used by the payment close; filled by its owner.
    SerialPort& MSComm18();      // the iPass reader
    Timer& Timer18();            // card poll during a payment
    Timer& Timer19();            // card-result countdown of the touch screen
    Timer& Timer_IPass_Clear();  // one-shot clearing of the reader
    // Used by cash; filled by its owner.
    // Puts the reader's display back to its idle text when the reader is open.
    void InitIPassLCD();

    // Used by the kiosk window; filled by its owner.
    // The idle iPass poll (2000 ms, off at load).
    Timer& Timer31();

    // Used by cash and core (serial devices at start-up); filled by its owner.
    Timer& Timer_ForceIPass();  // starts the iPass payment on the touch form by itself
    Timer& Timer_IPass();       // hides the card panels after a card payment
    SerialPort& MSComm_CCC();   // credit-card terminal

    // Used by the touch keypad screen; filled by its owner.
    // The credit-card terminal's sale request for an amount and a reference (not sent).
    std::string CreditCard_Transaction(const std::string& amount, const std::string& reference);

  private:
    std::unique_ptr<Timer> timerForceIPass_, timerIPass_;
    std::unique_ptr<SerialPort> mscommCCC_;
    std::unique_ptr<SerialPort> mscomm18_;
    std::unique_ptr<Timer> timer18_, timer19_, timerIPassClear_, timer31_;
};

}  // namespace ps
