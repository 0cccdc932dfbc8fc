// The entrance ticket read on the contactless reader: its serial (the first 8 characters are the
// ticket id) and blocks 24 and 25 as text. Block 24 starts with the site id; a ticket of another
// car park is refused, a blank one (the library wrote nothing) asked for again.
#include <algorithm>
#include <array>
#include <cstring>

#include "core/conversions.h"
#include "platform/contactless_ticket_reader.h"
#include "platform/platform.h"
#include "station/station.h"
#include "tickets/tickets.h"
#include "ui/caption_text.h"
#include "ui/customer_interface.h"

namespace ps {
namespace {

constexpr size_t kTicketIdLength = 8;
constexpr size_t kBlockTextLength = 32;
constexpr std::string_view kForeignTicket = "非本場地晶片卡";

using Buffer = std::array<char, kCardLibraryBufferSize + 1>;

std::string BufferText(const Buffer& b) {
    return std::string(b.data(), strnlen(b.data(), kCardLibraryBufferSize));
}

// Card text goes to the server: only hex digits, and the whole length the format gives.
bool HexOfLength(std::string_view text, size_t n) {
    return text.size() >= n &&
           std::all_of(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(n),
                       [](char c) { return HexDigitValue(c) >= 0; });
}

}  // namespace

std::string Tickets::ReadTicketCard() {
    return readTicket(ReadKind::Slot);
}
std::string Tickets::ReadTicketCard2() {
    return readTicket(ReadKind::Search);
}

std::string Tickets::readTicket(ReadKind kind) {
    Station& s = station();
    Screen& screen = s.screen();
    const bool search = kind == ReadKind::Search;
    // The search lets other events run between the reader's calls.
    auto yield = [&] {
        if (search) s.loop().processEvents();
    };
    // A ticket that is not taken: the slot's read hands it back, the search only forgets it.
    auto refuse = [&](const char* trace) {
        if (trace) debug(trace);
        if (search) {
            screen["Lab_CardTime"].setCaption("");
        } else {
            EjectCardFront();
        }
        return std::string();
    };

    gTicketBlock = {};
    screen["Lab_CardTime"].setCaption("");
    Buffer serial{}, block24{}, block25{};
    const int32_t found = reader().E680_Request_CardSN(serial.data());
    yield();
    if (found != 1) {
        // A refused foreign ticket on its way out: already ejected and traced.
        if (gForeignTicket) return {};
        return refuse(" -28 MSComm_M1_OnComm EjectCardFront");
    }
    const int32_t r24 = reader().E680_block_read_by_string(24, 0, 1, block24.data());
    yield();
    const int32_t r25 = reader().E680_block_read_by_string(25, 0, 1, block25.data());
    yield();
    if (r24 != 1 || r25 != 1) {
        return refuse(search ? nullptr : " -111 MSComm_M1_OnComm EjectCardFront");
    }
    gTicketBlock = {BufferText(block24), BufferText(block25)};
    const std::string& b24 = gTicketBlock[0];
    const std::string& b25 = gTicketBlock[1];
    screen["Lab_CardTime"].setCaption(TrimBlanks(b24.substr(0, kBlockTextLength)) + "-" +
                                      TrimBlanks(b25.substr(0, kBlockTextLength)));

    // A ticket with nothing written is blank whatever the site id: with no id set it would
    // otherwise pass for this car park's and be refused as no ticket at all, its slot left busy.
    const bool nothingWritten = b24.empty();
    const bool site = !nothingWritten && b24.substr(0, 4) == s.settings().g2244ID;
    if (!site && !nothingWritten) {
        if (!search) {
            screen["Label78"].setCaption(s.loop().now().format("yyyy/MM/dd HH:mm:ss") +
                                         "  等待吸入進場卡");
        }
        if (screen["Lab_Message"].caption().find(kForeignTicket) == std::string::npos) {
            s.ui().ShowMessage(std::string(kForeignTicket) + "\r\n請勿嘗試非法使用");
        }
        gForeignTicket = true;
        s.state().gM1Busy = false;
        return refuse(search ? nullptr : " -26 MSComm_M1_OnComm EjectCardFront");
    }
    if (!site) {
        s.state().gM1Busy = false;
        if (search) return refuse(nullptr);
        s.ui().ShowMessage("請重新投入進場晶片");
        return refuse(" -27 MSComm_M1_OnComm EjectCardFront");
    }
    const std::string serialText = BufferText(serial);
    if (!HexOfLength(serialText, kTicketIdLength) || !HexOfLength(b24, kBlockTextLength) ||
        !HexOfLength(b25, kBlockTextLength)) {
        // Never to the server: the text would land in a message field unchecked.
        s.WrErrLog(-111, search ? "ReadTicketCard2" : "ReadTicketCard",
                   " ticket text is not hex digits: the ticket is not read");
        screen["Lab_CardTime"].setCaption("");
        return refuse(" -111 MSComm_M1_OnComm EjectCardFront");
    }
    s.state().gPayCode = serialText.substr(0, kTicketIdLength);
    return s.state().gPayCode;
}

}  // namespace ps
