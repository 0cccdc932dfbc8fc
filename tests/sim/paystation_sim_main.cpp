// paystation-sim: the simulated car park for the demo.
//   paystation-sim --home DIR [--port 3515] [--fee 30] [--open-payment CODE]
// Runs the simulated central server on 127.0.0.1 over real TCP and answers the main road by
// script: a fee query gets "ShowMessage" then "StartPay" with the fee, every payment report gets
// its acknowledgement (payment_report_answers.h: paid, or owing when the report says money is
// still owing), and a free-space query ("Space") gets the site's counts. It offers the demo's
// devices on pseudo-terminals (the 50-dollar coin acceptor, the 10- and 5-dollar change hoppers)
// and writes the demo folder's Platform.ini mapping their COM numbers to the pseudo-terminals,
// afresh on every start since their paths change. Every exchange is printed. SIGUSR1 drops one
// 50-dollar coin into the acceptor (the demo's driver sends it once the payment is open; the
// process id is printed at start). It also offers more devices for sites that name them, driven
// by lines on its standard input: --help lists the devices with the Client.ini keys that name
// them, the control lines and the signals (paystation_sim_help.h).
// The credit-card terminal acknowledges every sale request and approves it 3 s later. The car
// park answers the card's blacklist query ("not listed") and the card payment reports.
// The EasyCard reader signs on through its authorisation host, which listens on 127.0.0.1 at
// --em-host-port (default 8348); a site names it with EMHostIP and EMHostPort.
// The car park issues e-invoices: "Add_EInvoice" is answered with the print command of a new
// invoice number in the current two-month period; the last number issued is kept in the folder
// (car-park-invoice.txt), so that a restart goes on from it. The e-invoice printer (COM4) and the
// carrier scanner (COM3) are offered too.
// Taiwan Pay: the QR scanner is on COM26 and the Taiwan Pay host listens on 127.0.0.1 at
// --twpay-port (default 9898; a site names it with TWPayIP and TWPayPort), answering each order
// with a success for the ordered amount unless told otherwise ("twpay ANSWER").
// With --second-host ADDRESS a second car park listens on ADDRESS (a loopback address such as
// 127.0.0.2) at the same port, as the second host a site names with EInvoiceIP; it acknowledges
// payment reports like the central one and sends what it is given ("second TEXT").
// Messages that end with an 03 byte after their "?OK" are printed with "[03]".
// The fee after a fee query goes out a second after the greeting, printed as "car park sends (in
// 1 s): StartPay?..." at once and as "car park sent: StartPay?..." when it goes.
// With --no-fee a fee query gets no answer. With --space-unanswered the free-space query gets no
// answer: the station asks again at every heartbeat, so each heartbeat shows in the log (a test's
// proof that time has passed in the station). With --open-payment the car park opens a payment for
// CODE by itself, 3 s after the station's first message, once: a test then needs no display and
// no keys. With --ack-late MS each live payment report ("PayInfo?", "PayInfo3?", ...) is
// acknowledged MS milliseconds after it arrives instead of at once. With --lose-report CODE each
// live payment report of CODE is taken as lost on the link: printed, never answered. With
// --hopper-confirms-late MS the 10-dollar change hopper pays each order as ever and confirms it
// MS milliseconds after the order. Stops on SIGINT or SIGTERM.
#include <fcntl.h>
#include <unistd.h>

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QImage>
#include <QSocketNotifier>
#include <QTimer>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <optional>
#include <sstream>
#include <utility>

#include "platform/qt/qt_platform.h"
#include "platform/qt/qt_signal_quit.h"
#include "sim/car_park_server.h"
#include "sim/carrier_scanner_sim.h"
#include "sim/cf7000_changer_sim.h"
#include "sim/change_hopper_sim.h"
#include "sim/code_reader_sim.h"
#include "sim/coin_acceptor_sim.h"
#include "sim/counting_hopper_sim.h"
#include "sim/credit_card_terminal_sim.h"
#include "sim/easycard_reader_sim.h"
#include "sim/em_auth_host_sim.h"
#include "sim/escpos_printer_sim.h"
#include "sim/ipass_reader_sim.h"
#include "sim/metal_keypad_sim.h"
#include "sim/mifare_tap_reader_sim.h"
#include "sim/note_validator_sim.h"
#include "sim/payment_report_answers.h"
#include "sim/paystation_sim_help.h"
#include "sim/pty/pty_device_line.h"
#include "sim/qr_scanner_sim.h"
#include "sim/receipt_printer_sim.h"
#include "sim/taiwan_pay_host.h"

namespace {

constexpr const char* kLoopback = "127.0.0.1";
// The car park's invoice numbers: the first one, and the file in the program folder that keeps
// the last one issued.
constexpr const char* kFirstInvoice = "QZ24681357";
constexpr const char* kLastInvoiceFile = "car-park-invoice.txt";

// The demo's devices: the COM numbers its Client.ini gives them.
constexpr int kCoin50Com = 2;    // CoinCom2: the 50-dollar coin acceptor
constexpr int kHopper10Com = 7;  // PayCoinCom: the 10-dollar change hopper
constexpr int kHopper5Com = 16;  // PayCoinCom5: the 5-dollar change hopper
constexpr int kPrinterCom = 5;   // PrinterCom: the serial receipt printer
constexpr int kEInvoiceCom = 4;  // EInvoiceCom: the e-invoice printer
constexpr int kBarCodeCom = 3;   // BarCodeCom: the e-invoice carrier scanner
// Offered for sites that name them: CountPayCoinCom, MetalCom, CardReader, MifareCardReaderCom.
constexpr int kCountingHopperCom = 10;
constexpr int kMetalCom = 20;
constexpr int kCodeReaderCom = 21;
constexpr int kMifareCom = 22;
constexpr int kIPassCom = 23;
constexpr int kEasyCardCom = 24;
constexpr int kCreditCardCom = 25;
constexpr int kQrCodeCom = 26;      // QRCode_Com: the Taiwan Pay QR scanner
constexpr int kChangerCom = 17;     // CF7000Com: the CF7000 coin changer
constexpr int kNoteCom = 8;         // PaperCoinCom: the bank-note validator (single-byte protocol)
constexpr int kFramedNoteCom = 18;  // PaperCoinCom with IsICTPaper=0: the framed note validator
constexpr int kTokenCom = 13;       // CoinCom4: the token acceptor
constexpr int kChangerStock = 20;

// The changer's coin types by value: 0 the 5-dollar, 1 the 10-dollar, 2 the 50-dollar coin.
std::optional<int> ChangerCoinType(int dollars) {
    switch (dollars) {
        case 5:
            return 0;
        case 10:
            return 1;
        case 50:
            return 2;
        default:
            return std::nullopt;
    }
}

bool WritePlatformIni(const std::filesystem::path& home,
                      const std::vector<std::pair<int, std::string>>& ports,
                      const std::string& authTool) {
    const auto file = home / "Platform.ini";
    const auto temp = home / "Platform.ini.tmp";
    {
        std::ofstream out(temp, std::ios::binary | std::ios::trunc);
        out << "; What this Linux machine has in place of the station's fixed Windows places.\n"
               "; Written by paystation-sim on every start: its devices are on pseudo-terminals\n"
               "; whose paths change.\n"
               "[Ports]\n";
        for (const auto& [com, path] : ports) out << "COM" << com << "=" << path << "\n";
        out << "\n[Paths]\n"
               "; Folders named by the station, each defaulting to a folder below the program\n"
               "; folder, for example:\n"
               "; PayVideo=/var/paystation/video\n";
        if (!authTool.empty()) out << "\n[Libraries]\nIPassAuthTool=" << authTool << "\n";
        out.flush();
        if (!out) return false;
    }
    std::error_code ec;
    std::filesystem::rename(temp, file, ec);
    return !ec;
}

// SIGUSR1 from the demo's driver: "drop a coin". The handler only writes to a pipe; the event
// loop does the rest.
int gCoinPipe[2] = {-1, -1};

void CoinSignal(int) {
    const char c = 'c';
    [[maybe_unused]] const ssize_t n = ::write(gCoinPipe[1], &c, 1);
}

// "\r" and "\xHH" in a control line stand for those bytes.
std::string Unescape(const std::string& text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\\' && i + 1 < text.size() && text[i + 1] == 'r') {
            out += '\r';
            ++i;
        } else if (text[i] == '\\' && i + 3 < text.size() && text[i + 1] == 'x') {
            out += static_cast<char>(std::stoi(text.substr(i + 2, 2), nullptr, 16));
            i += 3;
        } else {
            out += text[i];
        }
    }
    return out;
}

// The simulated reader's authentication program, when it was built beside paystation-sim.
std::string AuthToolBeside(const std::filesystem::path& dir) {
    const auto tool = dir / "ipass-auth-sim";
    std::error_code ec;
    return std::filesystem::exists(tool, ec) ? tool.string() : std::string();
}

// " [03]" when the message just received closed with its 03 byte.
std::string EtxMark(const ps::sim::CarParkServer& server, const std::string& message) {
    const auto& withEtx = server.messagesWithEtx();
    return !withEtx.empty() && withEtx.back() == message ? " [03]" : "";
}

std::optional<ps::sim::TaiwanPayHost::Answer> TWPayAnswer(const std::string& name) {
    using Answer = ps::sim::TaiwanPayHost::Answer;
    static const std::pair<const char*, Answer> kAnswers[] = {
        {"success", Answer::Success},     {"refusal", Answer::Refusal},
        {"noamount", Answer::NoAmount},   {"split", Answer::Split},
        {"duplicate", Answer::Duplicate}, {"late", Answer::Late},
        {"silence", Answer::Silence}};
    for (const auto& [n, a] : kAnswers)
        if (name == n) return a;
    return std::nullopt;
}

std::string Now() {
    return QDateTime::currentDateTime().toString("yyyy/MM/dd HH:mm:ss").toStdString();
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName("paystation-sim");
    QCommandLineParser parser;
    parser.setApplicationDescription("The simulated car park for the pay-station demo.");
    const QCommandLineOption helpOpt = parser.addHelpOption();
    const QCommandLineOption homeOpt("home", "Program folder of the demo station.", "DIR");
    const QCommandLineOption portOpt("port", "Port of the central server (default 3515).", "PORT",
                                     "3515");
    const QCommandLineOption feeOpt("fee", "The fee the car park asks (default 30).", "DOLLARS",
                                    "30");
    const QCommandLineOption noFeeOpt("no-fee", "Leave fee queries unanswered.");
    const QCommandLineOption noSpaceOpt(
        "space-unanswered", "Leave free-space queries unanswered (asked at every heartbeat).");
    const QCommandLineOption openOpt(
        "open-payment", "Open a payment for CODE after the station's first message.", "CODE");
    const QCommandLineOption emHostOpt(
        "em-host-port", "Port of the EasyCard authorisation host (default 8348).", "PORT", "8348");
    const QCommandLineOption twPayOpt("twpay-port", "Port of the Taiwan Pay host (default 9898).",
                                      "PORT", "9898");
    const QCommandLineOption secondOpt(
        "second-host", "Run a second car park on ADDRESS as the second host.", "ADDRESS");
    const QCommandLineOption loseOpt(
        "lose-report", "Take each live payment report of CODE as lost: no answer.", "CODE");
    const QCommandLineOption ackLateOpt(
        "ack-late", "Acknowledge each live payment report this many milliseconds late.", "MS", "0");
    const QCommandLineOption hopperLateOpt(
        "hopper-confirms-late", "The 10-dollar hopper confirms each order this many ms after it.",
        "MS", "0");
    parser.addOptions({homeOpt, portOpt, feeOpt, noFeeOpt, noSpaceOpt, openOpt, emHostOpt, twPayOpt,
                       secondOpt, ackLateOpt, loseOpt, hopperLateOpt});
    if (!parser.parse(QCoreApplication::arguments())) {
        std::cerr << "paystation-sim: " << parser.errorText().toStdString() << "\n";
        return 2;
    }
    // After the options: how to drive the devices by hand.
    if (parser.isSet(helpOpt) || parser.isSet("help-all")) {
        std::cout << parser.helpText().toStdString() << ps::sim::kSimDrivingHelp;
        return 0;
    }
    if (!parser.isSet(homeOpt)) {
        std::cerr << "paystation-sim: --home DIR is required\n";
        return 2;
    }
    bool portOk = false;
    const int port = parser.value(portOpt).toInt(&portOk);
    if (!portOk || port <= 0 || port > 65535) {
        std::cerr << "paystation-sim: --port wants a port number\n";
        return 2;
    }
    bool feeOk = false;
    const int fee = parser.value(feeOpt).toInt(&feeOk);
    if (!feeOk || fee <= 0 || fee > 9999) {
        std::cerr << "paystation-sim: --fee wants dollars from 1 to 9999\n";
        return 2;
    }

    const std::filesystem::path home = parser.value(homeOpt).toStdString();
    std::error_code ec;
    std::filesystem::create_directories(home, ec);

    ps::QuitOnSignals stopSignals("car park and devices stopping");
    auto platform = ps::MakeQtPlatform(home, {kLoopback});

    // The devices on pseudo-terminals.
    ps::sim::PtyDeviceLine coinLine, hopper10Line, hopper5Line, countingLine, metalLine, codeLine,
        mifareLine, printerLine, eInvoiceLine, ipassLine, easyCardLine, creditCardLine, qrLine,
        carrierLine, changerLine, noteLine, framedNoteLine, tokenLine;
    for (auto* line :
         {&coinLine, &hopper10Line, &hopper5Line, &countingLine, &metalLine, &codeLine, &mifareLine,
          &printerLine, &eInvoiceLine, &ipassLine, &easyCardLine, &creditCardLine, &qrLine,
          &carrierLine, &changerLine, &noteLine, &framedNoteLine, &tokenLine}) {
        if (!line->ok()) return 1;
    }
    ps::sim::CountingHopper counting(countingLine);
    counting.onCommand([](const std::string& command) {
        std::string hex;
        for (unsigned char c : command) {
            static const char* digits = "0123456789ABCDEF";
            if (!hex.empty()) hex += ' ';
            hex += digits[c >> 4];
            hex += digits[c & 15];
        }
        std::cout << "counting hopper received: " << hex << std::endl;
    });
    ps::sim::MetalKeypad metal(metalLine);
    ps::sim::CodeReader codeReader(codeLine);
    ps::sim::MifareTapReader tapReader(mifareLine);
    ps::sim::IPassReader ipassReader(ipassLine);
    ipassReader.onRequest([](const std::string& payload) {
        std::cout << "iPass reader received: " << payload << std::endl;
    });
    ps::sim::CreditCardTerminal creditCard(creditCardLine);
    creditCard.setApproving(true, 3000);
    creditCard.onRequest([](int64_t amount) {
        std::cout << "credit-card terminal received: sale of " << amount << std::endl;
    });
    ps::sim::EasyCardReader easyCard(easyCardLine);
    // A reader whose quota calls for the authorisation host at every start.
    easyCard.setQuota(1000, 400);
    easyCard.setDefault(ps::sim::EasyCardReader::Op::SignOnQuery, [] {
        ps::sim::EasyCardReader::Answer a;
        a.status = "6305";
        return a;
    }());
    easyCard.onRequest([](ps::sim::EasyCardReader::Op, const std::string& apdu) {
        std::cout << "EasyCard reader received: " << apdu.substr(0, 10) << std::endl;
    });
    ps::sim::CoinAcceptor coin50(coinLine, 50);
    ps::sim::ChangeHopper hopper10(hopper10Line, 10);
    bool hopperLateOk = false;
    const int hopperLateMs = parser.value(hopperLateOpt).toInt(&hopperLateOk);
    if (!hopperLateOk || hopperLateMs < 0) {
        std::cerr << "paystation-sim: --hopper-confirms-late wants milliseconds\n";
        return 2;
    }
    hopper10.setConfirmAfter(hopperLateMs);
    ps::sim::ChangeHopper hopper5(hopper5Line, 5);
    // The printers: the receipt printer reports its paper present, the e-invoice printer is ready.
    ps::sim::ReceiptPrinter receiptPrinter(printerLine);
    ps::sim::EscPosPrinter eInvoicePrinter(eInvoiceLine);
    ps::sim::CarrierScanner carrierScanner(carrierLine);
    // What the e-invoice printer prints as a picture (the proof's codes) is kept in the program
    // folder as paper-N.png, on white with a margin, as a bar-code reader would see the paper.
    eInvoicePrinter.onPicture([&home](int n, const ps::MonoImage& picture) {
        constexpr int kMargin = 16;
        QImage paper(picture.width + 2 * kMargin, picture.height + 2 * kMargin,
                     QImage::Format_Grayscale8);
        paper.fill(Qt::white);
        for (int y = 0; y < picture.height; ++y) {
            for (int x = 0; x < picture.width; ++x) {
                if (picture.black(x, y)) paper.setPixel(x + kMargin, y + kMargin, qRgb(0, 0, 0));
            }
        }
        const auto file = home / ("paper-" + std::to_string(n + 1) + ".png");
        if (paper.save(QString::fromStdString(file.string()), "PNG")) {
            std::cout << "e-invoice printer: printed picture " << (n + 1) << ", saved as "
                      << file.string() << std::endl;
        } else {
            std::cout << "e-invoice printer: printed picture " << (n + 1) << " (cannot save "
                      << file.string() << ")" << std::endl;
        }
    });
    bool coinAtOff = false;
    // The faulty line of coin-line: when the acceptor was told off, counted from its first report.
    struct StuckLine {
        QElapsedTimer since;
        int times = 0;
        // A line that gets stuck at the next off: its bytes, how many times, how far apart.
        std::string atOff;
        int atOffTimes = 0, atOffEveryMs = 0;
    } stuck;
    // Since the acceptor last heard "off": a worn coin still being checked then is timed from it.
    QElapsedTimer sinceOff;
    coin50.onAccepting([&coinAtOff, &coinLine, &stuck, &sinceOff](bool on) {
        std::cout << "coin acceptor (50 dollars): " << (on ? "switched on" : "switched off")
                  << std::endl;
        if (!on) sinceOff.start();
        if (!on && !stuck.atOff.empty()) {
            // Timed from before the sends are set: each report goes out no sooner than its time
            // counted from here, so the off's time below never undercounts what went before it.
            stuck.since.start();
            for (int i = 0; i < stuck.atOffTimes; ++i)
                coinLine.send(stuck.atOff, int64_t{i} * stuck.atOffEveryMs);
            stuck.times = std::exchange(stuck.atOffTimes, 0);
            stuck.atOff.clear();
            std::cout << "coin line: stuck from the off" << std::endl;
        }
        if (!on && stuck.times > 0) {
            std::cout << "coin line: off " << stuck.since.elapsed() << " ms after its first report"
                      << std::endl;
        }
        if (on || !coinAtOff) return;
        coinAtOff = false;
        // Already being checked as the "off" came: in the cash box, and reported.
        coinLine.send("CA1\r", 80);
        std::cout << "coin acceptor (50 dollars): a coin taken as it went off" << std::endl;
    });
    hopper10.onPaid([](int coins) {
        std::cout << "change hopper (10 dollars) paid " << coins << " coin(s)" << std::endl;
    });
    hopper10.onOrder([](int coins) {
        std::cout << "change hopper (10 dollars) ordered " << coins << " coin(s)" << std::endl;
    });
    hopper5.onPaid([](int coins) {
        std::cout << "change hopper (5 dollars) paid " << coins << " coin(s)" << std::endl;
    });
    ps::sim::Cf7000Changer changer(changerLine);
    for (int t = 0; t < 3; ++t) changer.setTube(t, kChangerStock);
    changer.onAccepting([](bool on) {
        std::cout << "coin changer: " << (on ? "switched on" : "switched off") << std::endl;
    });
    changer.onPayout([](const ps::sim::Cf7000Changer::Payout& p) {
        static constexpr int kValues[] = {5, 10, 50, 50};
        std::cout << "coin changer paid " << p.paid << " of " << p.asked << " coin(s) of "
                  << kValues[p.coinType] << " dollars" << std::endl;
    });
    ps::sim::IctValidator notes(noteLine);
    notes.onEnabled([](bool on) {
        std::cout << "note validator: " << (on ? "switched on" : "switched off") << std::endl;
    });
    notes.onStacked([](int note) {
        std::cout << "note validator stacked a " << note << "-dollar note" << std::endl;
    });
    notes.onReturned([](int note) {
        std::cout << "note validator returned a " << note << "-dollar note (not taken)"
                  << std::endl;
    });
    ps::sim::FramedValidator framedNotes(framedNoteLine);
    framedNotes.onMask([](uint8_t mask) {
        static const char* digits = "0123456789ABCDEF";
        std::cout << "framed note validator: frame with mask " << digits[mask >> 4]
                  << digits[mask & 15] << (mask == 0 ? " (closed)" : " (open)") << std::endl;
    });
    ps::sim::CoinAcceptor tokens(tokenLine, 1);
    tokens.onAccepting([](bool on) {
        std::cout << "token acceptor: " << (on ? "switched on" : "switched off") << std::endl;
    });
    tokens.onCommand(
        [](bool on) { std::cout << "token acceptor told: " << (on ? "on" : "off") << std::endl; });
    if (!WritePlatformIni(home,
                          {{kCoin50Com, coinLine.slavePath()},
                           {kHopper10Com, hopper10Line.slavePath()},
                           {kHopper5Com, hopper5Line.slavePath()},
                           {kCountingHopperCom, countingLine.slavePath()},
                           {kMetalCom, metalLine.slavePath()},
                           {kCodeReaderCom, codeLine.slavePath()},
                           {kMifareCom, mifareLine.slavePath()},
                           {kPrinterCom, printerLine.slavePath()},
                           {kEInvoiceCom, eInvoiceLine.slavePath()},
                           {kIPassCom, ipassLine.slavePath()},
                           {kEasyCardCom, easyCardLine.slavePath()},
                           {kCreditCardCom, creditCardLine.slavePath()},
                           {kQrCodeCom, qrLine.slavePath()},
                           {kBarCodeCom, carrierLine.slavePath()},
                           {kChangerCom, changerLine.slavePath()},
                           {kNoteCom, noteLine.slavePath()},
                           {kFramedNoteCom, framedNoteLine.slavePath()},
                           {kTokenCom, tokenLine.slavePath()}},
                          AuthToolBeside(QCoreApplication::applicationDirPath().toStdString()))) {
        std::cerr << "paystation-sim: cannot write " << (home / "Platform.ini") << "\n";
        return 1;
    }
    // The demo's keys, written when the folder has none: the iPass reader signs on with any
    // constant it is given, and the e-invoice proof's QR code is sealed with a made-up seller's
    // key. The station reads only the first line; the second says what the key is, so that no
    // one takes it for a site's own.
    for (const auto& [file, key] :
         {std::pair{"IPassSignOn.key", "0123456789ABCDEF"},
          std::pair{"EInvoiceQR.key", "0123456789ABCDEF0123456789ABCDEF"}}) {
        if (!std::filesystem::exists(home / file, ec))
            std::ofstream(home / file) << key << "\ndemo key of paystation-sim, not a site's key\n";
    }
    std::cout << "devices: COM" << kCoin50Com << " coin acceptor (50) on " << coinLine.slavePath()
              << ", COM" << kHopper10Com << " change hopper (10) on " << hopper10Line.slavePath()
              << ", COM" << kHopper5Com << " change hopper (5) on " << hopper5Line.slavePath()
              << ", COM" << kCountingHopperCom << " counting hopper, COM" << kMetalCom
              << " metal keypad, COM" << kCodeReaderCom << " code reader, COM" << kMifareCom
              << " tap reader, COM" << kIPassCom << " iPass reader, COM" << kEasyCardCom
              << " EasyCard reader, COM" << kCreditCardCom << " credit-card terminal, COM"
              << kQrCodeCom << " QR scanner, COM" << kChangerCom << " CF7000 coin changer on "
              << changerLine.slavePath() << ", COM" << kNoteCom << " note validator on "
              << noteLine.slavePath() << ", COM" << kFramedNoteCom << " framed note validator on "
              << framedNoteLine.slavePath() << ", COM" << kTokenCom << " token acceptor on "
              << tokenLine.slavePath() << std::endl;
    std::cout << "printers: COM" << kPrinterCom << " receipt printer on " << printerLine.slavePath()
              << ", COM" << kEInvoiceCom << " e-invoice printer on " << eInvoiceLine.slavePath()
              << ", COM" << kBarCodeCom << " carrier scanner on " << carrierLine.slavePath()
              << std::endl;

    // Taiwan Pay: the scanner on its pseudo-terminal, the host on the loopback.
    ps::sim::QrScanner qrScanner(qrLine);
    ps::sim::TaiwanPayHost twPayHost(*platform);
    twPayHost.server().onMessage([&twPayHost](const std::string& m) {
        std::cout << "Taiwan Pay host received: " << m << EtxMark(twPayHost.server(), m)
                  << std::endl;
    });
    const int twPayPort = parser.value(twPayOpt).toInt();
    if (!twPayHost.listen(twPayPort)) {
        std::cerr << "paystation-sim: the Taiwan Pay host cannot listen on " << kLoopback << ":"
                  << twPayPort << " (going on without it)\n";
    } else {
        std::cout << "Taiwan Pay host listening on " << kLoopback << ":" << twPayPort << std::endl;
    }
    // The second host, on an address of its own at the central server's port.
    std::unique_ptr<ps::Platform> secondPlatform;
    std::unique_ptr<ps::sim::CarParkServer> second;
    if (parser.isSet(secondOpt)) {
        const std::string address = parser.value(secondOpt).toStdString();
        secondPlatform = ps::MakeQtPlatform(home, {address});
        second = std::make_unique<ps::sim::CarParkServer>(*secondPlatform);
        second->onMessage([&second](const std::string& m) {
            std::cout << "second host received: " << m << EtxMark(*second, m) << std::endl;
        });
        ps::sim::PaymentReportAnswers secondAnswers;
        secondAnswers.said = [](const std::string& what) {
            std::cout << "second host " << what << std::endl;
        };
        ps::sim::AnswerPaymentReports(*second, secondAnswers);
        if (!second->listen(port)) {
            std::cerr << "paystation-sim: the second host cannot listen on " << address << ":"
                      << port << "\n";
            return 1;
        }
        std::cout << "second host listening on " << address << ":" << port << std::endl;
    }

    // The car park's own commands typed on the control lines; it is made further down.
    ps::sim::CarParkServer* carPark = nullptr;
    // Control lines on the standard input; at its end they simply stop.
    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    std::string pending;
    QObject::connect(&input, &QSocketNotifier::activated, [&] {
        char buf[512];
        const ssize_t n = ::read(STDIN_FILENO, buf, sizeof buf);
        if (n <= 0) {
            input.setEnabled(false);
            return;
        }
        pending.append(buf, static_cast<size_t>(n));
        for (size_t nl; (nl = pending.find('\n')) != std::string::npos;) {
            const std::string line = pending.substr(0, nl);
            pending.erase(0, nl + 1);
            const size_t space = line.find(' ');
            const std::string verb = line.substr(0, space);
            const std::string arg = space == std::string::npos ? "" : line.substr(space + 1);
            if (verb == "metal") {
                metal.pressTogether(Unescape(arg));
            } else if (verb == "code") {
                codeReader.read(arg, 3, 5);
            } else if (verb == "tap") {
                tapReader.tap(arg);
            } else if (verb == "carrier") {
                if (arg.starts_with("/"))
                    carrierScanner.scanMobileBarcode(arg);
                else
                    carrierScanner.scanCertificate(arg);
            } else if (verb == "easycard" && arg == "off") {
                easyCard.removeCard();
            } else if (verb == "easycard-lose") {
                ps::sim::EasyCardReader::Answer lost;
                lost.silent = true;
                easyCard.script(ps::sim::EasyCardReader::Op::Deduct, lost);
            } else if (verb == "easycard") {
                ps::sim::EasyCardReader::Card card;
                card.setBalance(std::atoi(arg.c_str()));
                easyCard.placeCard(card);
            } else if (verb == "ipass") {
                const size_t blank = arg.find(' ');
                if (arg.empty()) {
                    ipassReader.takeCardAway();
                } else {
                    ipassReader.card().balance =
                        blank == std::string::npos ? 500 : std::atoi(arg.c_str() + blank + 1);
                    ipassReader.holdCard(arg.substr(0, blank));
                }
            } else if (verb == "ipass-lose") {
                // The reader's next reply to CODE is lost; the card still takes the transaction.
                ipassReader.failNext(arg, {.silent = true, .charged = true});
            } else if (verb == "scan") {
                qrScanner.scan(arg);
            } else if (verb == "twpay") {
                const auto answer = TWPayAnswer(arg);
                if (!answer) {
                    std::cout << "unknown Taiwan Pay answer: " << arg << std::endl;
                    continue;
                }
                twPayHost.setAnswer(*answer);
            } else if (verb == "second") {
                if (!second) {
                    std::cout << "no second host (--second-host)" << std::endl;
                    continue;
                }
                std::cout << "second host sends: " << arg << std::endl;
                second->send(arg);
            } else if (verb == "server" && carPark) {
                std::cout << "car park sends: " << arg << std::endl;
                carPark->send(arg);
            } else if (verb == "changer" || verb == "changer-tube") {
                const size_t blank = arg.find(' ');
                const auto type = ChangerCoinType(std::atoi(arg.c_str()));
                if (!type || (verb == "changer-tube") == (blank == std::string::npos)) {
                    std::cout << "unknown coin for the changer: " << line << std::endl;
                    continue;
                }
                if (verb == "changer-tube") {
                    changer.setTube(*type, std::atoi(arg.c_str() + blank + 1));
                } else {
                    const bool taken = changer.insert(*type);
                    std::cout << "driver drops a " << arg << "-dollar coin into the changer: "
                              << (taken ? "taken" : "returned (the changer is off)") << std::endl;
                }
            } else if (verb == "note") {
                const bool taken = notes.insert(std::atoi(arg.c_str()));
                std::cout << "driver feeds a " << arg << "-dollar note: "
                          << (taken ? "in escrow" : "refused (validator off, busy or unknown note)")
                          << std::endl;
            } else if (verb == "enquire") {
                framedNotes.enquire();
            } else if (verb == "framed-note") {
                const bool taken = framedNotes.insert(std::atoi(arg.c_str()));
                std::cout << "driver feeds a " << arg << "-dollar note into the framed validator: "
                          << (taken ? "taken" : "refused (its channel closed)") << std::endl;
            } else if (verb == "tokens") {
                const int n = std::atoi(arg.c_str());
                std::cout << "driver drops " << n << " token(s): " << tokens.insert(n) << " taken"
                          << std::endl;
            } else if (verb == "token-line") {
                // N MS TEXT: the token acceptor's line sends TEXT N times, MS apart.
                std::istringstream words(arg);
                int times = 0, everyMs = 0;
                std::string text;
                words >> times >> everyMs >> text;
                for (int i = 0; i < times; ++i)
                    tokenLine.send(Unescape(text), int64_t{i} * everyMs);
            } else if (verb == "coins") {
                const int n = std::atoi(arg.c_str());
                std::cout << "driver drops " << n
                          << " 50-dollar coins at once: " << coin50.insert(n) << " taken"
                          << std::endl;
            } else if (verb == "coin-at-off") {
                coinAtOff = true;
            } else if (verb == "coin-after-off") {
                // MS: a worn coin the acceptor was still checking as the last "off" came, its
                // report sent MS ms after that off; said how late it really went out.
                const int64_t afterMs = std::atoll(arg.c_str());
                if (!sinceOff.isValid() || sinceOff.elapsed() >= afterMs) {
                    std::cout << "coin line: no coin " << afterMs << " ms after the off, "
                              << (sinceOff.isValid() ? "that time has passed" : "no off yet")
                              << std::endl;
                    continue;
                }
                coinLine.after(afterMs - sinceOff.elapsed(), [&coinLine, &sinceOff] {
                    coinLine.send("CA1\r");
                    std::cout << "coin line: a worn coin reported " << sinceOff.elapsed()
                              << " ms after the off" << std::endl;
                });
            } else if (verb == "coin-line-at-off") {
                std::istringstream words(arg);
                std::string text;
                words >> stuck.atOffTimes >> stuck.atOffEveryMs >> text;
                stuck.atOff = Unescape(text);
            } else if (verb == "coin-line") {
                // N MS TEXT: a faulty line sends TEXT N times, MS apart, from now on; each time
                // is kept from now, so a late timer sends the ones due at once, never fewer.
                std::istringstream words(arg);
                int times = 0, everyMs = 0;
                std::string text;
                words >> times >> everyMs >> text;
                stuck.since.start();
                for (int i = 0; i < times; ++i) coinLine.send(Unescape(text), int64_t{i} * everyMs);
                stuck.times = times;
            } else if (verb == "ccc-lose") {
                creditCard.setNextResult({.lost = true});
            } else if (verb == "ccc") {
                creditCard.sendResult(std::atoll(arg.c_str()));
            } else {
                std::cout << "unknown control line: " << line << std::endl;
                continue;
            }
            std::cout << "device input: " << line << std::endl;
        }
    });

    if (::pipe2(gCoinPipe, O_CLOEXEC | O_NONBLOCK) != 0) return 1;
    QSocketNotifier coinNotifier(gCoinPipe[0], QSocketNotifier::Read);
    QObject::connect(&coinNotifier, &QSocketNotifier::activated, [&coin50] {
        char c;
        while (::read(gCoinPipe[0], &c, 1) == 1) {
            const bool taken = coin50.insert(1) == 1;
            std::cout << "driver drops a 50-dollar coin: "
                      << (taken ? "taken" : "returned (the acceptor is off)") << std::endl;
        }
    });
    struct sigaction sa {};
    sa.sa_handler = CoinSignal;
    sa.sa_flags = SA_RESTART;
    sigaction(SIGUSR1, &sa, nullptr);

    ps::sim::CarParkServer server(*platform);
    carPark = &server;
    const std::string openCode = parser.value(openOpt).toStdString();
    bool opened = openCode.empty();
    server.onMessage([&server, &opened, &openCode, fee](const std::string& m) {
        std::cout << "car park received: " << m << EtxMark(server, m) << std::endl;
        if (opened) return;
        opened = true;
        const std::string startPay =
            "StartPay?" + openCode + "?125?停車費?" + std::to_string(fee) + "?0?1?0?0?" + Now();
        std::cout << "car park sends (in 3 s): " << startPay << std::endl;
        server.sendLater(startPay, 3000);
    });
    // A fee query: the greeting at once, the fee a moment later, as the central server answers.
    const bool noFee = parser.isSet(noFeeOpt);
    server.on("PayMoney", [&server, fee, noFee](const std::vector<std::string>& f) {
        if (noFee) return std::vector<std::string>{};
        const std::string code = f.size() > 1 ? f[1] : "";
        const std::string show = "ShowMessage?開始繳費";
        const std::string startPay =
            "StartPay?" + code + "?125?停車費?" + std::to_string(fee) + "?0?1?0?0?" + Now();
        std::cout << "car park sends: " << show << std::endl;
        std::cout << "car park sends (in 1 s): " << startPay << std::endl;
        QTimer::singleShot(1000, [&server, startPay] {
            server.send(startPay);
            std::cout << "car park sent: " << startPay << std::endl;
        });
        return std::vector<std::string>{show};
    });
    // The free-space query the station repeats until it has a count: the site's spaces, then
    // those taken by the two kinds of parker (50 left free).
    const bool noSpace = parser.isSet(noSpaceOpt);
    server.on("Space", [noSpace](const auto&) {
        if (noSpace) return std::vector<std::string>{};
        const std::string counts =
            ps::sim::CarParkServer::command("SpaceData", {"100", "30", "20"});
        std::cout << "car park sends: " << counts << std::endl;
        return std::vector<std::string>{counts};
    });
    bool ackLateOk = false;
    const int ackLateMs = parser.value(ackLateOpt).toInt(&ackLateOk);
    if (!ackLateOk || ackLateMs < 0) {
        std::cerr << "paystation-sim: --ack-late wants milliseconds\n";
        return 2;
    }
    // Every payment report the station sends is answered: a live one unanswered would be sent
    // twice and filed in ReSend.
    ps::sim::PaymentReportAnswers answers;
    answers.ackLateMs = ackLateMs;
    answers.loseCode = parser.value(loseOpt).toStdString();
    answers.said = [](const std::string& what) { std::cout << "car park " << what << std::endl; };
    ps::sim::AnswerPaymentReports(server, answers);
    server.on("CheckIPassBLUser", [](const auto&) {
        const std::string answer = ps::sim::CarParkServer::command("IPassBLUserRespone", {"0"});
        std::cout << "car park sends: " << answer << std::endl;
        return std::vector<std::string>{answer};
    });
    // The EasyCard blacklist query: no card of the demo is blacklisted.
    server.on("CheckEMBLUser", [](const auto&) {
        const std::string answer = "EMBLUserRespone?0";
        std::cout << "car park sends: " << answer << std::endl;
        return std::vector<std::string>{answer};
    });
    // Each invoice gets a number of its own, also across restarts on the same folder: the last
    // one issued is kept in it, since the station refuses to print a number twice.
    const std::filesystem::path lastInvoice = home / kLastInvoiceFile;
    std::string firstInvoice = kFirstInvoice;
    if (std::ifstream in(lastInvoice); in) {
        std::string last;
        std::getline(in, last);
        if (const auto next = ps::sim::CarParkServer::NextInvoiceNumber(last)) firstInvoice = *next;
    }
    server.issueEInvoices(firstInvoice, "7391", "24681357",
                          [lastInvoice](const std::string& number, const std::string& command) {
                              std::ofstream(lastInvoice, std::ios::trunc) << number << "\n";
                              std::cout << "car park sends: " << command << std::endl;
                          });
    ps::sim::EMAuthHost emHost(*platform);
    const int emHostPort = parser.value(emHostOpt).toInt();
    emHost.onMessage([](const std::string& kind) {
        std::cout << "EasyCard authorisation host received the " << kind << std::endl;
    });
    if (!emHost.listen(emHostPort)) {
        std::cerr << "paystation-sim: the EasyCard authorisation host cannot listen on "
                  << kLoopback << ":" << emHostPort << " (going on without it)\n";
    } else {
        std::cout << "EasyCard authorisation host listening on " << kLoopback << ":" << emHostPort
                  << std::endl;
    }
    if (!server.listen(port)) {
        std::cerr << "paystation-sim: cannot listen on " << kLoopback << ":" << port << "\n";
        return 1;
    }
    std::cout << "car park listening on " << kLoopback << ":" << port << std::endl;
    // For the signals it takes (kill -USR1 drops a coin).
    std::cout << "paystation-sim process id " << ::getpid() << std::endl;
    const int rc = QCoreApplication::exec();
    server.close();
    return rc;
}
