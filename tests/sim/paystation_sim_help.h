// What paystation-sim --help says after its options: the devices it offers with the Client.ini
// keys that name them, the control lines on its standard input, and the signals it takes.
#pragma once

namespace ps::sim {

// Printed by main right after Qt's own option help when --help is given; the raw literal starts
// with a line break, which puts a blank line between the two. The COM numbers and Client.ini keys
// are written into the text by hand and are not taken from the COM constants in
// paystation_sim_main.cpp, so a device moved there must also be moved here. The same holds for the
// control-line verbs, which must match the ones main's standard-input handler checks for.
inline constexpr const char* kSimDrivingHelp = R"(
The car park listens on 127.0.0.1 (--port); a site names it with IP=127.0.0.1 in [Server] of
Client.ini. The devices are on pseudo-terminals, written into DIR/Platform.ini at every start
(their paths change); a site gets those its [Client] section names:
  COM2   50-dollar coin acceptor   CoinCom2=2
  COM7   10-dollar change hopper   OpenPayCoin=1 PayCoinCom=7
  COM16  5-dollar change hopper    OpenPayCoin5=1 PayCoinCom5=16
  COM10  counting hopper           CountPayCoinCom=10
  COM20  metal keypad              MetalCom=20
  COM21  code reader               CardReader=21
  COM22  Mifare tap reader         MifareCardReaderCom=22
  COM23  iPass reader              IPassCom=23 (signs on with the ipass-auth-sim beside this
                                   program, named in Platform.ini)
  COM24  EasyCard reader           EMCom=24 EMHostIP=127.0.0.1 EMHostPort=8348 (--em-host-port)
  COM25  credit-card terminal      CCCom=25 (approves each sale 3 s after acknowledging it)
  COM26  Taiwan Pay QR scanner     QRCode_Com=26 TWPayIP=127.0.0.1 TWPayPort=9898 (--twpay-port)
  COM17  CF7000 coin changer       EnCF7000=1 CF7000Com=17 (tubes of 20 coins each)
  COM8   bank-note validator       OpenPaperCoin=1 PaperCoinCom=8 IsICTPaper=1
  COM5   receipt printer           OpenPrinter=1 PrinterCom=5
  COM4   e-invoice printer         OpenPrinter=1 PrintMode=0 EInvoiceCom=4 PrinterCom=0
  COM3   e-invoice carrier scanner BarCodeCom=3

Control lines on standard input, one a line (each one done is echoed as "device input: LINE"):
  coins N            N 50-dollar coins dropped at once into the coin acceptor
  coin-at-off        a 50-dollar coin is in the acceptor as the station next switches it off:
                     it is taken and reported 80 ms after the "off"
  coin-after-off MS  a worn coin the acceptor was still checking as it was last switched off:
                     reported MS ms after that "off" (said, not sent, when that time has passed)
  coin-line N MS T   the coin acceptor's line sends the bytes T (\r is CR, \xHH any byte) N times,
                     MS ms apart, as a faulty line would, whatever the acceptor is told
  coin-line-at-off N MS T  the same, from the moment the station next switches the acceptor off
  changer D          a D-dollar coin (5, 10 or 50) dropped into the CF7000 coin changer
  changer-tube D N   the changer's tube of D-dollar coins holds N coins
  note D             a D-dollar note (100, 200, 500 or 1000) fed into the note validator; it
                     waits in escrow until the station takes it, and goes back after 5 s
  metal TEXT         the keys of TEXT on the metal keypad in one read (\r is Enter, \xHH any
                     byte)
  code TEXT          the code reader reads TEXT (sent with CR LF, in pieces of 3 bytes 5 ms
                     apart)
  tap ID             a card held to the Mifare tap reader
  ipass ID [N]       an iPass card (8 hex digits) held to the iPass reader, with a balance of N
                     dollars (default 500); "ipass" alone takes it away
  ipass-lose CODE    the iPass reader's next reply to CODE (such as 0207) is lost, the card
                     charged all the same
  easycard N         an EasyCard card with a balance of N dollars on the EasyCard reader;
                     "easycard off" takes it away
  easycard-lose      the EasyCard reader debits the card for the next deduct and never answers
  ccc N              the credit-card terminal sends a result for N dollars, asked or not
  ccc-lose           the terminal charges the card for the next sale; its result never comes
  scan CODE          the Taiwan Pay QR scanner reads CODE (sent with its CR)
  twpay ANSWER       the Taiwan Pay host's next answers: success (the default), refusal,
                     noamount, split, duplicate, late or silence
  carrier CODE       the e-invoice carrier scanner reads CODE ("/AB12CD3" or a certificate
                     number)
  server TEXT        the car park sends TEXT to the station (a command such as CheckLive?OK)
  second TEXT        the second host (--second-host) sends TEXT to the station
An unknown line is answered "unknown control line: LINE". At the end of the input the control
lines stop; the car park goes on.

Signals:
  SIGUSR1            one 50-dollar coin dropped into the coin acceptor (taken while the station
                     has it switched on, handed back otherwise): kill -USR1 PID, with the PID
                     it prints at start ("paystation-sim process id PID")
  SIGINT, SIGTERM    the car park stops
)";

}  // namespace ps::sim
