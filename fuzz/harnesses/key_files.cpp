// The key files of the program folder (discount card, iPass sign-on, ticket cards, e-invoice QR):
// their lines read for the hex digits of a key.
#include "fuzz_station.h"
#include "station/command_tables.h"
#include "tickets/tickets.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static ps::fuzz::FuzzStation fs(ps::fuzz::StationSetup{"IPassCom=18\n680bCom=4\n", {18}});
    fs.beginInput();
    ps::Station& s = fs.station();
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    for (const char* f : {"DiscountCard.key", "IPassSignOn.key", "TicketCard.key", "EInvoiceQR.key"})
        ps::fuzz::WriteBytes(s.path(f), bytes);
    (void)ps::SectorKeyHex(ps::Big5ToUtf8(bytes));
    s.tables().BuildDiscountCardTables();
    s.tables().BuildHopperCommands();
    s.tickets().OpenTicketReader();
    fs.endInput();
    return 0;
}
