// The M1 ticket slot on the modem lines of a simulated serial port: its card sensor on CTS (a
// normal switch holds CTS while a card is in; the SG-206 light barrier drops it), and its motor
// on RTS: raised while a ticket is in, it moves the ticket out of the slot (to the driver or into
// the machine: the slot cannot tell) a moment later. A ticket in the slot sits in the field of
// the contactless ticket reader. DSR is the optional second sensor.
#pragma once

#include <memory>

#include "platform/sim/sim_serial.h"
#include "sim/ticket_reader_sim.h"

namespace ps::sim {

class M1SlotSim {
  public:
    static constexpr int64_t kMoveMs = 300;

    M1SlotSim(SimSerialDevice& line, TicketReaderSim& reader, bool lightBarrier)
        : line_(line), reader_(reader), lightBarrier_(lightBarrier) {
        line_.setCts(lightBarrier_);  // empty
        line_.onRts([this](bool on) {
            if (!on || !ticket_) return;
            line_.loop().scheduleIn(kMoveMs, [this] {
                if (!ticket_) return;
                ++moves_;
                out();
            });
        });
    }

    // The driver pushes a ticket in.
    void insert(std::shared_ptr<TicketCard> t) {
        ticket_ = std::move(t);
        reader_.hold(ticket_);
        line_.setCts(!lightBarrier_);
    }
    // The driver takes the ticket out.
    void pull() { out(); }
    bool holding() const { return ticket_ != nullptr; }
    // Tickets the motor moved out of the slot.
    int moves() const { return moves_; }
    // The second sensor (DSR) held or released.
    void setSensor2(bool held) { line_.setDsr(held); }
    SimSerialDevice& line() { return line_; }

  private:
    void out() {
        ticket_.reset();
        reader_.takeAway();
        line_.setCts(lightBarrier_);
    }
    SimSerialDevice& line_;
    TicketReaderSim& reader_;
    bool lightBarrier_;
    std::shared_ptr<TicketCard> ticket_;
    int moves_ = 0;
};

}  // namespace ps::sim
