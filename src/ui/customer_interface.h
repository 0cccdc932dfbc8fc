// The customer interface: key input, messages, voices, idle and payment screens.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "core/subsystem.h"
#include "platform/event_loop.h"
#include "platform/serial_port.h"

namespace ps {

class CustomerInterface : public Subsystem {
  public:
    using Subsystem::Subsystem;

    // The key handler every key source ends in (Windows virtual-key codes, shift as given).
    void Form_KeyDown(int16_t& keyCode, int16_t& shift);
    // Customer message line; restarts the return to idle.
    void ShowMessage(const std::string& text);
    void ShowMessage2(const std::string& text);
    // Voice prompts from the Voice folder ("13.mp3").
    void PlayVoice(const std::string& file);
    void PlayVoice2(const std::string& file);
    // Payment and e-invoice frame up (true) or down.
    void ShowFrame2(bool show);

    // Used by cash and core (serial devices at start-up); filled by its owner.
    Timer& Timer_ReSet();        // return to idle
    Timer& Timer3();             // one-second housekeeping and the advert playlist
    SerialPort& MSComm_Matel();  // metal keypad
    SerialPort& MSComm4();       // serial ticket and card code reader

  private:
    std::unique_ptr<Timer> timerReSet_, timer3_;
    std::unique_ptr<SerialPort> mscommMatel_, mscomm4_;
};

}  // namespace ps
