// The customer interface: the key handler every key source ends in, code entry and the fee
// query, the message line with its speech and voice prompts, the idle screen and the payment
// frame, and the timers that release the input locks and return the station to idle.
//
// The handler keeps no state of its own: its modes are read at every key from the screen model
// (captions, visibility) and the program-wide flags in State.
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "cash/acceptance_order.h"
#include "core/file_stamp.h"
#include "core/scanner_line.h"
#include "platform/clock.h"
#include "platform/event_loop.h"
#include "platform/serial_port.h"
#include "station/subsystem.h"
#include "ui/key_map.h"

namespace ps {

class Control;
class Screen;
class TouchScreen;
struct Settings;
struct State;

// The three operator date codes of a day (test print, space adjust, hardware test), four digits
// each, derived from the site key; empty without a key.
std::array<std::string, 3> DateCodes(const std::string& key, const DateTime& day);

// Clock-hour boundaries passed from one time to the other (10:59 to 11:00 is one).
int64_t ClockHoursBetween(const DateTime& from, const DateTime& to);
// When a payment recording was made: its birth time where the file system keeps one, else its
// last write; nullopt when the file cannot be read.
std::optional<DateTime> RecordingCreationTime(const std::filesystem::path& file);
// The same of a name in an opened folder, never through a link.
std::optional<DateTime> RecordingCreationTime(int folder, const char* name);
// A file's last write as the kiosk's local time; nullopt when it cannot be read.
std::optional<DateTime> FileWriteTime(const std::filesystem::path& file);
// The same of a file in an opened folder (its handle), the file itself and not what a link names.
std::optional<DateTime> FileWriteTimeIn(int folder, const std::string& name);

class CustomerInterface : public Subsystem {
  public:
    explicit CustomerInterface(Station& station);
    ~CustomerInterface() override;

    // The key handler every key source ends in (Windows virtual-key codes, shift as given;
    // neither is changed).
    void Form_KeyDown(int16_t& keyCode, int16_t& shift);

    // The key handler with shift 0, for the other screens and the timers.
    void Send_Main_Keydown(int16_t keyCode);
    // Key-down events of controls of the main screen that pass the key on unchanged (they only
    // get keys while the keyboard hook is out); Text1 also empties its text.
    void List1_KeyDown(int16_t& keyCode, int16_t& shift);
    void Picture1_KeyDown(int16_t& keyCode, int16_t& shift);
    void Picture2_KeyDown(int16_t& keyCode, int16_t& shift);
    void Text1_KeyDown(int16_t& keyCode, int16_t& shift);
    // Receive events of the metal keypad, the Mifare tap reader and the serial code reader.
    void MSComm_Matel_OnComm();
    void MSComm_MRD_OnComm();
    void MSComm4_OnComm();

    // The touch keypad screen frm_Touch.
    TouchScreen& frm_Touch() { return *touch_; }

    // The one-second housekeeping of the main screen.
    void Timer3_Timer();

    // Customer message line. ShowMessage switches on the return to idle (Timer_ReSet),
    // ShowMessage2 the 8-second clearing of the fee labels (Timer22); neither restarts a timer
    // that already runs.
    void ShowMessage(const std::string& text);
    void ShowMessage2(const std::string& text);
    // Voice prompts from the Voice folder ("13.mp3"). PlayVoice obeys EnSpeech and EnVoice,
    // PlayVoice2 always plays.
    void PlayVoice(const std::string& file);
    void PlayVoice2(const std::string& file);

    // Payment and e-invoice frame up (true) or down with the idle prompt.
    void ShowFrame2(bool show);
    // The e-invoice panel ends: the frame down, the keypad picture back, its wait stopped.
    void EndEInvoicePanel();
    // Asks the central server for the full receipt of an amount, with the car's entry time;
    // nothing goes out while the link is down or the entry time is no date.
    void SendAddInvoicePro(const std::string& amount);
    // The background artwork of a layout: "OBO" for the space-number layout, else payment code.
    void SetBG_Pic(const std::string& mode);
    // A picture file for a screen element: the path itself when it holds a picture the screen
    // can show, else empty (no picture).
    std::string LoadPicture(const std::string& path) const;
    // The idle prompt of the fitted entry medium, or empty when no row of the table matches.
    std::string IdlePrompt();
    // WebBrowser1 shows index.htm of the program folder; without one it steps aside for the
    // idle artwork.
    void NavigateIdlePage();

    // Clicks on the main screen: the touch hint (message line, right-hand picture) and the
    // operator's exit spot.
    void Lab_Message_Click();
    void Picture1_Click();
    void Label13_Click();

    // The media command interpreter ("open <file>", "play <file>", "close <file>"; the advert
    // window's "MyAVI" commands are only kept). Every command is kept, the last ones first to
    // go, as the record of what the station asked of its sound and video.
    void mciSendString(const std::string& command);
    const std::deque<std::string>& mciCommands() const { return mciCommands_; }

    // What every return to idle also does here: the wait for the payment frame ends, the next
    // transaction may open the gate again and the serial code reader takes a code again. The
    // heartbeat's idle reset calls it too.
    void OnReturnToIdle();

    // Used by the server link.
    void Timer4Off() { timer4_->setEnabled(false); }
    void Timer_ReSetOff() { timerReSet_->setEnabled(false); }
    void Timer10On() { timer10_->setEnabled(true); }
    void SetTimer_ReSetInterval(int ms) { timerReSet_->setInterval(ms); }
    void PurgePayVideo();
    // Closes the sound the voice player opened last (gVoiceAlias), whichever it is.
    void CloseVoice();
    // Enter while the operator's space-adjust mode is on: the two space counts go to the server
    // and the mode ends. False when the mode is off (Enter goes on to its next guard).
    bool SpaceAdjustSubmit();
    // Enter while a payment is under way: ends the cash intake and reports the cash payment,
    // unless a coin was credited within the last seconds. False when no payment is under way.
    bool CashFinish();
    // The cash payment closed as the cash finish closes it (touch screen back to code entry, card
    // polls and countdown off, acceptance off everywhere, countdown reloaded) and reported.
    void CloseCashPayment(std::string_view handler);
    // Only the cash intake closed: countdown off, acceptance off everywhere (in the order off
    // names), countdown reloaded.
    void StopCashIntake(std::string_view handler, AcceptanceWalk off = AcceptanceWalk::AllOff);
    // Seconds the ticket slot's second sensor has been counted held.
    int32_t Sensor2Count() const { return mSensor2Count; }
    // The touch screen back on its code-entry picture (hidden unless it stays shown).
    void ShowTouchCodeEntry();
    // The touch screen's invitation to pay by card, where no metal keypad is fitted.
    void ShowCardPrompt();

    // The timers of the customer interface (the dispatchers switch Timer4, Timer_ReSet, Timer10
    // and Timer16; the e-invoice window switches Timer26).
    Timer& Timer_ReSet() { return *timerReSet_; }
    Timer& Timer4() { return *timer4_; }
    Timer& Timer8() { return *timer8_; }
    Timer& Timer10() { return *timer10_; }
    Timer& Timer16() { return *timer16_; }
    Timer& Timer22() { return *timer22_; }
    Timer& Timer26() { return *timer26_; }
    Timer& Timer27() { return *timer27_; }
    // The touch keypad screen's message timer.
    Timer& frm_Touch_Timer1() { return *touchTimer1_; }

    // Form-level variables of the main screen that the e-invoice panel shares.
    int16_t mInvoiceDone = 0;    // 1 = e-invoice entry closed
    int16_t mInvBlinkCount = 0;  // tick counter of the tax-number length warning
    std::string mMciStr;         // the last command built for the advert window
    // The Enter being handled is a card payment's cancel (the touch screen's cancel buttons).
    bool mCardCancelEnter = false;

    // Used by cash and core (serial devices at start-up); filled by its owner.
    Timer& Timer3();             // one-second housekeeping and the advert playlist
    SerialPort& MSComm_Matel();  // metal keypad
    SerialPort& MSComm4();       // serial ticket and card code reader

  private:
    friend class TouchScreen;
    std::unique_ptr<Timer> timer3_;
    std::unique_ptr<SerialPort> mscommMatel_, mscomm4_;
    std::unique_ptr<TouchScreen> touch_;
    enum class KeyFlow { Continue, End };
    struct KeyEvent {
        int16_t code;
        int16_t shift;
        KeyRole role;
    };

    Screen& screen();
    Control& ctl(std::string_view name);
    State& state();
    const Settings& settings();

    // Form_KeyDown, one step each, in the handler's order.
    KeyFlow KeyResetIdleCount(const KeyEvent& key);
    KeyFlow KeyEcho(const KeyEvent& key);
    KeyFlow KeyEscape(const KeyEvent& key);
    KeyFlow KeySlotFaultClearing(const KeyEvent& key);
    KeyFlow KeyDebugToggle(const KeyEvent& key);
    KeyFlow KeyReceipt(const KeyEvent& key);
    KeyFlow KeyInputGate(const KeyEvent& key);
    KeyFlow KeyTaxNumber(const KeyEvent& key);
    KeyFlow KeyPlus(const KeyEvent& key);
    KeyFlow KeyMinus(const KeyEvent& key);
    KeyFlow KeyFixedDiscount(const KeyEvent& key);
    KeyFlow KeyEnter(const KeyEvent& key);
    KeyFlow KeyWithdrawReceiptOffer(const KeyEvent& key);

    // Code entry.
    KeyFlow CodeEntry(const KeyEvent& key);
    KeyFlow SpaceAdjustMove(int digit);
    void AppendCodeDigit(int digit);
    void AppendSpaceDigit(int digit);
    void EchoOnTouchScreen(const std::string& text);

    // Enter: guards, the fee query and the too-short path.
    KeyFlow EnterGuards();
    void CodeQuery();
    void TooShortCode();

    // Message line and voices.
    void PutMessage(const std::string& text, Timer& idleTimer, std::string_view handler);
    void SpeakMessage(const std::string& text);
    void PlayVoiceFile(const std::string& file, std::string_view handler);
    std::string VoiceFilePath(const std::string& file) const;
    void Lab_Message_Change();

    // Idle screen and payment frame.
    void FrameUp();
    void FrameDown();
    void LogOutAndPulseGate();
    void AppendPrompt(std::string_view prompt);
    void TouchHint();
    void Label36_Change();

    // The timers' tick handlers.
    void Timer_ReSet_Timer();
    // The code being typed and its echoes, cleared by both returns to idle.
    void ClearTypedCode();
    // True (and the flag spent) when a fee query is still outstanding.
    bool HoldForFeeQuery();
    // True when the payment on the screen must not be wiped now (see Cash::PaymentHoldsScreen).
    bool HoldForPayment(std::string_view handler);
    void Timer4_Timer();
    void Timer22_Timer();
    void Timer10_Timer();
    void Timer8_Timer();
    void Timer16_Timer();
    void Timer26_Timer();
    void Timer27_Timer();
    void ResetLayout(bool spaceNumber);
    void ClearTransactionLabels(const std::string_view* names, size_t count);

    // Branches of the key handler and neighbours that later work fills; each does nothing
    // (or only what keeps the station safe) until then.
    void ReceiptKey();                         // the minus key while the receipt is offered
    void TaxNumberEntry(const KeyEvent& key);  // digits on the e-invoice panel
    KeyFlow OperatorCodesPlus();               // settings, service and date codes (plus)
    KeyFlow OperatorCodesMinus();              // service code B, password (minus)
    bool IsDateCode(const std::string& text);  // today's three date codes
    // Operator codes: the settings screen, the link check of the service functions, the test
    // print and the link error.
    void OpenSettingsScreen();
    bool OperatorLinkUp();
    void OperatorLinkError();
    KeyFlow TestPrint();
    // A service message to the server once the link is up (before runs first), else the link
    // error; either way the key ends.
    KeyFlow SendServiceMessage(std::string_view message, const std::function<void()>& before);
    void LayoutToggle();         // payment-code / space-number layout
    KeyFlow FixedDiscountKey();  // the letter-Q key
    void ConfirmEInvoice();      // Enter on the e-invoice panel
    void ReleaseCodeReader();    // a new code taken; a busy reader's pending input dropped
    // Reads the code reader's input off and drops it with its line in the logs (where: where it
    // was dropped; why: a suffix saying why).
    void DropCodeReaderInput(std::string_view procedure, std::string_view where,
                             const std::string& why);
    void MetalKey(uint8_t byte);  // one byte of the metal keypad
    void ConnectKeySources();     // the on-screen keypad's clicks
    // Housekeeping steps.
    void AdvertRotation();
    void BlinkMessage();
    void WatchTicketSlot();
    void WatchAlarmLine();
    void frm_Touch_Timer1_Timer();  // the touch screen's idle prompt
    // The operator codes: a typed code that is the password or a service code.
    bool IsOperatorCode(const std::string& text);
    // Runs the plus or minus key's code tests, hiding an operator code's echoes around them.
    KeyFlow OperatorCodeKey(KeyFlow (CustomerInterface::*codes)());

    std::unique_ptr<Timer> timerReSet_;
    std::unique_ptr<Timer> timer4_;
    std::unique_ptr<Timer> timer8_;
    std::unique_ptr<Timer> timer10_;
    std::unique_ptr<Timer> timer16_;
    std::unique_ptr<Timer> timer22_;
    std::unique_ptr<Timer> timer26_;
    std::unique_ptr<Timer> timer27_;
    std::unique_ptr<Timer> touchTimer1_;

    std::deque<std::string> mciCommands_;
    std::string mciOpen_;  // the sound file the media interpreter has open
    // The transaction (its Lab_ID) whose "LogOut?" and gate pulse were given, until idle.
    std::optional<std::string> gateOpenedFor_;
    bool idlePageMissingLogged_ = false;
    // What the picture files were found to be, with their stamps then: a file whose stamp has
    // not changed is not opened again each time the screen shows it.
    struct KnownPicture {
        FileStamp stamp;
        std::string picture;
    };
    mutable std::unordered_map<std::string, KnownPicture> pictures_;

    // The code reader's read is waiting for the rest of the code to arrive.
    bool codeReaderReading_ = false;
    // The line ends of the code reader and the tap reader, which may come in a read after the
    // code they end.
    ScannerLineEnd codeReaderLineEnd_;
    ScannerLineEnd tapReaderLineEnd_;
    // Metal-keypad bytes not yet typed, and whether they are being typed now.
    std::string metalQueue_;
    bool metalBusy_ = false;
    // Housekeeping counters: seconds a card sat in the slot with no transaction, seconds the
    // empty slot kept DTR on, seconds the card machine's alarm line has been off.
    int16_t mM1CardSeconds = 0;
    int16_t mM1DtrSeconds = 0;
    int32_t mSensor2Count = 0;
};

}  // namespace ps
