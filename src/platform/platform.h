// Everything the station needs of the machine it runs on, behind one object: the event loop,
// ports, sockets and the few window-system services. Qt gives the real one, the simulation the
// one tests drive.
#pragma once

#include <filesystem>
#include <memory>
#include <string>

#include "platform/audio.h"
#include "platform/busy_pointer.h"
#include "platform/card_intake_module.h"
#include "platform/coin_machine_library.h"
#include "platform/contactless_ticket_reader.h"
#include "platform/database.h"
#include "platform/discount_card_reader.h"
#include "platform/einvoice_printer.h"
#include "platform/event_loop.h"
#include "platform/http_fetch.h"
#include "platform/ipass_auth_tool.h"
#include "platform/kiosk.h"
#include "platform/label_printer.h"
#include "platform/platform_config.h"
#include "platform/program_launcher.h"
#include "platform/serial_port.h"
#include "platform/speech.h"
#include "platform/system_printer.h"
#include "platform/tcp_socket.h"
#include "platform/video.h"

namespace ps {

class Platform {
  public:
    virtual ~Platform() = default;

    virtual EventLoop& loop() = 0;
    virtual std::unique_ptr<SerialPort> createSerialPort() = 0;
    // The open serial ports look whether anything waits unread (SerialPort::foundEmptyAtMs) only
    // while this is on: at once as it goes on, then every kSerialLookMs, all the lines on one
    // timer. Off at first: a station that wants no looks sleeps between its own timers.
    virtual void setSerialLooks(bool /*on*/) {}
    virtual std::unique_ptr<TcpSocket> createTcpSocket() = 0;
    virtual std::unique_ptr<TcpListener> createTcpListener() = 0;
    // The kiosk window services: display mode, taskbar, topmost screens, pointer, keyboard hook.
    virtual Kiosk& kiosk() = 0;
    // The coin validator's vendor library; not fitted unless the platform has one.
    virtual CoinMachineLibrary& coinMachine() { return notFittedCoinMachine_; }
    // The ticket-card libraries: the contactless ticket reader, the card intake module and the
    // motorised discount-card reader; each not fitted unless the platform has it.
    virtual ContactlessTicketReader& ticketReader() { return notFittedTicketReader_; }
    virtual CardIntakeModule& cardIntake() { return notFittedCardIntake_; }
    virtual DiscountCardReader& discountCardReader() { return notFittedDiscountReader_; }
    // The label printer's library; not fitted unless the platform has one.
    virtual LabelPrinter& labelPrinter() { return notFittedLabelPrinter_; }
    // The machine's own printers; none unless the platform has them.
    virtual SystemPrinter& systemPrinter() { return noSystemPrinter_; }
    // A new instance of the e-invoice printer component, for one document or status query: by
    // default the printer's own ESC/POS spoken on its serial port. Null when it cannot be made.
    virtual std::unique_ptr<EInvoicePrinter> createEInvoicePrinter();
    // Bounded HTTP GETs; null where the platform has none (the pictures then stay empty).
    virtual std::unique_ptr<HttpFetch> createHttpFetch() { return nullptr; }

    // True when a person can see the screen (an off-screen run counts as none).
    virtual bool hasDisplay() const = 0;
    // A modal message box with the exclamation icon; returns when it is closed.
    virtual void messageBox(const std::string& title, const std::string& text) = 0;
    // A line for the operator's console (standard error on the real platform).
    virtual void consoleLine(const std::string& text) = 0;

    // The advert video; a platform without one shows nothing.
    virtual Video& video();
    // Starts outside programs; a platform without it starts none.
    virtual ProgramLauncher& launcher();

    // The iPass reader's sign-on code program; not fitted unless the platform names one.
    virtual IPassAuthTool& ipassAuthTool() { return noIPassAuthTool_; }

    // A database file of the station; null with the reason when it cannot be opened. Both
    // platforms keep their tables in SQLite files.
    virtual std::unique_ptr<Database> openDatabase(const std::filesystem::path& file,
                                                   std::string& why) {
        return OpenSqliteDatabase(file, why);
    }

    // The pointer's busy look while the station waits on a device; none by default.
    virtual BusyPointer& busyPointer() { return noBusyPointer_; }

    // Voice prompts and the speech voice; a platform that has none plays and says nothing.
    virtual Audio& audio();
    virtual Speech& speech();

  private:
    NotFittedCoinMachine notFittedCoinMachine_;
    NotFittedLabelPrinter notFittedLabelPrinter_;
    NotFittedTicketReader notFittedTicketReader_;
    NotFittedCardIntake notFittedCardIntake_;
    NotFittedDiscountCardReader notFittedDiscountReader_;
    NoSystemPrinter noSystemPrinter_;
    NoIPassAuthTool noIPassAuthTool_;
    NoBusyPointer noBusyPointer_;
};

}  // namespace ps
