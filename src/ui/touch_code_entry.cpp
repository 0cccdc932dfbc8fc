// The touch screen back on its code-entry picture, after a cash finish or an amount owing.
#include "station/station.h"
#include "ui/customer_interface.h"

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

}  // namespace ps
