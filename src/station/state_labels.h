// The main screen's state-label handlers: Lab_ID and Lab_Mode react to their captions, and a
// right click on the ticket-slot indicator pulses the slot to clear a jammed ticket.
#pragma once

namespace ps {

class Station;

// Hooks the handlers to the screen's change and pointer events.
void InstallStateLabelHandlers(Station& station);

// The handlers themselves.
void Lab_ID_Change(Station& station);
void Lab_Mode_Change(Station& station);
void Lab_MCoin_Sensor_MouseDown(Station& station, int button, int shift, int x, int y);

}  // namespace ps
