// Opening every configured serial device and card reader at start-up.
#pragma once

#include <memory>
#include <string_view>
#include <vector>

#include "station/subsystem.h"

namespace ps {

struct Settings;
struct PortRow;
class Timer;

// Whether the settings fit the device of a port (its control's name, such as "MSComm7"): what the
// start-up opens it by. A fitted port that is closed has failed.
bool PortFitted(const Settings& settings, std::string_view control);

class SerialDevices : public Subsystem {
  public:
    explicit SerialDevices(Station& station);
    ~SerialDevices() override;
    void ShowCardButtonsAndOpenCreditTerminal();
    // The coin acceptors' lines, opened before anything in the start-up waits: an acceptor a
    // stopped station left on takes coins from the moment the program is back, and a report on a
    // line nobody listens to is gone.
    void OpenCoinLines();
    void OpenSerialDevices();
    void OpenCardReaders();

    // A line whose device went away (an adapter pulled, a device switched off) is opened again
    // every kLostLineRetryMs until it is back; its loss and its return are said once each. A
    // cash device that is back is told its own command as the payment then wants it.
    static constexpr int kLostLineRetryMs = 5000;
    void LineLost(const PortRow& row);
    // Opens the fitted port of this control (a printer that went away, at its next receipt) as
    // the start-up does; true when it is open.
    bool OpenAgain(std::string_view control);

  private:
    void RetryLostLines();
    // The line is open again: said, dropped from the lost ones, its device set as wanted.
    void LineBack(const PortRow& row);

    std::unique_ptr<Timer> retry_;
    std::vector<const PortRow*> lost_;
};

}  // namespace ps
