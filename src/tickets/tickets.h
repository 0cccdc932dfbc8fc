// Entrance ticket cards and discount cards: the card devices at start-up, the ticket read on the
// contactless reader, eject and capture, the M1 slot on the modem lines of MSComm_M1, the card
// intake module's loop, the automatic ticket search, and the discount-card reader's loop.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/event_loop.h"
#include "platform/serial_port.h"
#include "station/subsystem.h"

namespace ps {

class CardIntakeModule;
class ContactlessTicketReader;
class DiscountCardReader;

// The last discount card read far enough: its number, hours, code and state, and its blocks.
struct DiscountCardRecord {
    std::string CardNo;  // 8 upper-case hex digits, id byte 0 first
    int16_t Hours = 0;
    std::string Code;
    int16_t State = 0;
    std::string Block0Hex, Block1Hex, Block2Hex;
};

// The card number of four id bytes: two upper-case hex digits per byte, byte 0 first.
std::string DiscountCardNo(const std::array<uint8_t, 4>& id);
// A little-endian 32-bit field at the start of a block.
int64_t LittleEndianField(const uint8_t* bytes);

class Tickets : public Subsystem {
  public:
    explicit Tickets(Station& station);
    ~Tickets() override;

    // Start-up, in its order among the card readers (the iPass steps run between them).
    void OpenCardIntake();      // the card intake module and its loop Timer20
    void OpenTicketReader();    // the contactless reader's port, its two keys, Timer_680B
    void OpenSlotLines();       // MSComm_M1, MSComm_M2 and the LED sign's MSComm_CarLED
    void StartTicketSlot();     // the slot's lamps, its watch and the first RTS pulse
    void OpenDiscountReader();  // the discount-card reader, left in its idle intake mode
    // The module's port name from ewtk3000Com: "com1" to "com29"; other values leave it.
    void SetEwtk3000PortName();
    std::string mEwtk3000Port;

    // Shut-down: each library closed.
    void D3000_CommClose(int32_t handle);
    void E680_Close_ComPort();
    void CommClose(int32_t handle);

    // The ticket in the contactless reader's field: its id, or empty. The first ejects a refused
    // ticket; the second (the automatic search) only reads.
    std::string ReadTicketCard();
    std::string ReadTicketCard2();
    // Writes a block of the ticket in the reader's field from its text; 1 when written.
    int32_t E680_block_write_by_string(uint8_t block, uint8_t a, uint8_t b,
                                       const std::string& text);

    // The RTS pulse that moves the ticket in the slot, with the DTR watch if asked.
    void pulse(bool dtrWatch);
    // The ticket given back, taken in, and the end of a ticket transaction.
    void EjectCardFront();
    void CaptureCardOut();
    void FinishTicketCard();
    // A payment report of the held ticket's payment was claimed with this fee and paid amount:
    // only such a payment, paid in full, lets FinishTicketCard take the ticket in.
    void TicketPaymentRecorded(int fee, int paid);
    // "LogOut?" messages the link could not take, sent once the link is up again.
    void SendHeldLogOuts();

    // The M1 slot: its serial port (only the modem lines), the sensor event and the sequence.
    SerialPort& MSComm_M1();
    SerialPort& MSComm_M2();
    void MSComm_M1_OnComm(SerialLine line);
    void M1_Card_Process();

    // The discount-card reader's loop.
    void StartC310Reader();
    void CloseC310Reader();
    void Timer15_Timer();
    int32_t mC310Handle = 0;  // the discount-card reader, 0 = not open
    DiscountCardRecord gDiscountCard;

    // The automatic ticket search: Timer30 at 5000 ms when it runs, else switched on.
    void EnableTimer30();

    SerialPort& MSComm_MRD();  // serial Mifare entry-card reader (a key source)

    // The tickets' timers.
    Timer& Timer23() { return *timer23_; }              // 1.5 s: end of the slot's RTS pulse
    Timer& Timer_M1_DTR() { return *timerM1Dtr_; }      // 4 s: DTR off once the slot is empty
    Timer& Timer_CheckM1() { return *timerCheckM1_; }   // 5 s: idle-slot watch
    Timer& Timer_CM_Reset() { return *timerCMReset_; }  // 1 s: acceptance window
    Timer& Timer24() { return *timer24_; }              // 3 s: the fee reply watch
    Timer& Timer25() { return *timer25_; }       // 1 s: the slot looked at again after a bounce
    Timer& Timer20() { return *timer20_; }       // 1 s: the card intake module's loop
    Timer& Timer30() { return *timer30_; }       // the automatic ticket search
    Timer& Timer_680B() { return *timer680B_; }  // 60 s: the reader asked for a card
    Timer& Timer15() { return *timer15_; }       // 1 s: the discount-card loop

    // The ticket as read: blocks 24 and 25 as the library left them, and whether the last read
    // refused another car park's ticket (and already ejected it).
    std::array<std::string, 2> gTicketBlock;
    bool gForeignTicket = false;
    // The slot: clock of the last accepted sensor event; the module: last state bits, armed,
    // ticks of a stuck transaction.
    double mM1EventTime = 0;
    std::array<bool, 3> mD3000Bits{};
    bool mD3000Ready = false;
    int16_t mD3000BusyTicks = 0;

  private:
    enum class ReadKind { Slot, Search };
    std::string readTicket(ReadKind kind);
    bool cardInSlot();
    void slotReadPass();
    void slotCashPaymentClose();
    void Timer_CheckM1_Timer();
    void Timer24_Timer();
    void Timer25_Timer();
    void Timer20_Timer();
    void intakeTicketProcedure();
    void Timer30_Timer();
    void Timer_680B_Timer();
    // "PayMoneyMifare?" with the id and the ticket data taken right after the read; false (and
    // nothing sent) for an empty id.
    bool SendPayMoneyMifare(const std::string& id, const std::string& cardTime);
    bool winsock1Up();
    void debug(const std::string& text);
    ContactlessTicketReader& reader();
    CardIntakeModule& intake();
    DiscountCardReader& discount();
    // The discount loop's exits.
    void exitPolling();
    void refuseDiscountCard(const char* message);
    void discountCardGranted();

    std::unique_ptr<SerialPort> mscommMRD_, mscommM1_, mscommM2_;
    std::unique_ptr<Timer> timer23_, timerM1Dtr_, timerCheckM1_, timerCMReset_, timer24_, timer25_,
        timer20_, timer30_, timer680B_, timer15_;
    std::optional<std::pair<int, int>> ticketPayment_;  // fee and paid amount, as reported
    std::vector<std::string> heldLogOuts_;
    bool slotRetry_ = false;
    std::array<uint8_t, 16> mDiscountBlockBuf{};
};

}  // namespace ps
