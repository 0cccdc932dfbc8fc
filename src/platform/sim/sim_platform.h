// The whole simulated machine: virtual-clock loop, plugged serial lines, in-memory network, a
// recording sound output and speech voice, and a record of message boxes, console lines, video
// commands and program starts.
#pragma once

#include <string>
#include <vector>

#include "platform/platform.h"
#include "platform/sim/sim_audio.h"
#include "platform/sim/sim_coin_machine.h"
#include "platform/sim/sim_event_loop.h"
#include "platform/sim/sim_http.h"
#include "platform/sim/sim_ipass_auth_tool.h"
#include "platform/sim/sim_kiosk.h"
#include "platform/sim/sim_launcher.h"
#include "platform/sim/sim_printers.h"
#include "platform/sim/sim_serial.h"
#include "platform/sim/sim_speech.h"
#include "platform/sim/sim_tcp.h"
#include "platform/sim/sim_video.h"

namespace ps {

// The pointer's looks in the order the station asked for them (true busy, false usual).
class SimBusyPointer : public BusyPointer {
  public:
    // Each call moves a nesting depth up or down and is recorded as it came. For example, true,
    // true, false leaves depth 1, so busy() stays true while looks() holds all three calls.
    void setBusy(bool busy) override {
        depth_ += busy ? 1 : -1;
        looks_.push_back(busy);
    }
    // True only while more busy requests than usual ones have arrived.
    bool busy() const { return depth_ > 0; }
    const std::vector<bool>& looks() const { return looks_; }

  private:
    int depth_ = 0;
    std::vector<bool> looks_;
};

class SimPlatform : public Platform {
  public:
    // The members are built in declaration order, not in the order of this list. loop_ is declared
    // first, so it exists before the serial hub, network, HTTP and kiosk take it. kiosk_ comes
    // before coinMachine_, which is given the kiosk.
    SimPlatform()
        : serial_(loop_), net_(loop_), http_(loop_), kiosk_(loop_), coinMachine_(kiosk_) {}

    SimEventLoop& loop() override { return loop_; }
    std::unique_ptr<SerialPort> createSerialPort() override { return serial_.createPort(); }
    void setSerialLooks(bool on) override { serial_.setLooks(on); }
    std::unique_ptr<TcpSocket> createTcpSocket() override { return net_.createSocket(); }
    std::unique_ptr<TcpListener> createTcpListener() override { return net_.createListener(); }
    std::unique_ptr<HttpFetch> createHttpFetch() override { return http_.createFetch(); }
    SimKiosk& kiosk() override { return kiosk_; }
    SimCoinMachine& coinMachine() override { return coinMachine_; }
    bool hasDisplay() const override { return display_; }
    // Title and text are kept as one entry, joined by a newline, so a test compares both at once.
    void messageBox(const std::string& title, const std::string& text) override {
        messageBoxes_.push_back(title + "\n" + text);
    }
    void consoleLine(const std::string& text) override { console_.push_back(text); }
    SimBusyPointer& busyPointer() override { return busyPointer_; }
    SimLabelPrinter& labelPrinter() override { return labelPrinter_; }
    SimSystemPrinter& systemPrinter() override { return systemPrinter_; }
    // Journals into einvoice() unless a test asks for the printer's own ESC/POS on its port.
    std::unique_ptr<EInvoicePrinter> createEInvoicePrinter() override {
        // The ESC/POS choice is checked first, so it wins even when failCreate is set. Otherwise
        // failCreate yields no printer, and nothing is journaled. Each printer made here shares
        // eInvoice_ and records "create" when built.
        if (eInvoiceEscPos_) return Platform::createEInvoicePrinter();
        if (eInvoice_.failCreate) return nullptr;
        return std::make_unique<SimEInvoicePrinter>(eInvoice_);
    }
    SimEInvoiceJournal& einvoice() { return eInvoice_; }
    void useEscPosEInvoicePrinter(bool on) { eInvoiceEscPos_ = on; }
    SimAudio& audio() override { return audio_; }
    SimSpeech& speech() override { return speech_; }
    SimVideo& video() override { return video_; }
    SimLauncher& launcher() override { return launcher_; }
    SimIPassAuthTool& ipassAuthTool() override { return ipassAuthTool_; }
    // The ticket-card libraries: not fitted until a test fits a simulator.
    ContactlessTicketReader& ticketReader() override {
        // Falls back to the base platform's reader while no simulator is fitted. Fitting nullptr
        // brings the fallback back.
        return ticketReader_ ? *ticketReader_ : Platform::ticketReader();
    }
    CardIntakeModule& cardIntake() override {
        return cardIntake_ ? *cardIntake_ : Platform::cardIntake();
    }
    DiscountCardReader& discountCardReader() override {
        return discountReader_ ? *discountReader_ : Platform::discountCardReader();
    }
    // Only the pointer is kept: the test owns the simulator and must keep it alive while the
    // station may use it.
    void fitTicketReader(ContactlessTicketReader* r) { ticketReader_ = r; }
    void fitCardIntake(CardIntakeModule* m) { cardIntake_ = m; }
    void fitDiscountCardReader(DiscountCardReader* r) { discountReader_ = r; }

    SimSerialHub& serial() { return serial_; }
    SimNetwork& net() { return net_; }
    SimHttp& http() { return http_; }
    void setDisplay(bool on) { display_ = on; }
    const std::vector<std::string>& messageBoxes() const { return messageBoxes_; }
    const std::vector<std::string>& console() const { return console_; }

  private:
    // Declared first because the members after it are handed this loop in the constructor.
    SimEventLoop loop_;
    SimSerialHub serial_;
    SimNetwork net_;
    SimAudio audio_;
    SimSpeech speech_;
    SimHttp http_;
    SimKiosk kiosk_;
    SimCoinMachine coinMachine_;
    SimVideo video_;
    SimLauncher launcher_;
    SimLabelPrinter labelPrinter_;
    SimSystemPrinter systemPrinter_;
    SimEInvoiceJournal eInvoice_;
    bool eInvoiceEscPos_ = false;
    SimIPassAuthTool ipassAuthTool_;
    SimBusyPointer busyPointer_;
    // Without setDisplay(true), hasDisplay() reports no display.
    bool display_ = false;
    ContactlessTicketReader* ticketReader_ = nullptr;
    CardIntakeModule* cardIntake_ = nullptr;
    DiscountCardReader* discountReader_ = nullptr;
    std::vector<std::string> messageBoxes_;
    std::vector<std::string> console_;
};

}  // namespace ps
