// The touch screen back on its code-entry picture, after a cash finish or an amount owing, and
// its invitation to pay by card.
#include "station/station.h"
#include "ui/customer_interface.h"
#include "ui/customer_texts.h"

namespace ps {

void CustomerInterface::ShowTouchCodeEntry() {
    Screen& screen = station().screen();
    for (const char* card : {"frm_Touch.Picture1", "frm_Touch.Picture2", "frm_Touch.Picture_CCC"}) {
        screen[card].setVisible(false);
    }
    // The code entry shows whenever the card choice does not.
    screen["frm_Touch.Picture3"].setVisible(!screen["frm_Touch.Picture1"].visible());
    if (station().settings().gEnTouchForm == 0) screen["frm_Touch"].setVisible(false);
}

void CustomerInterface::ShowCardPrompt() {
    Station& st = station();
    if (st.settings().gMetalCom == 0) {
        st.screen()["frm_Touch.Label_StartIPassMsg"].setCaption(std::string(texts::kCardPrompt));
    }
}

}  // namespace ps
