// Base of the station's subsystem objects: each reaches its neighbours through the Station.
#pragma once

#include <memory>

namespace ps {

class SerialPort;
class Station;

class Subsystem {
  public:
    explicit Subsystem(Station& station) : station_(station) {}
    virtual ~Subsystem() = default;
    Subsystem(const Subsystem&) = delete;
    Subsystem& operator=(const Subsystem&) = delete;

  protected:
    Station& station() { return station_; }
    const Station& station() const { return station_; }
    // A port made on first use, so a station that never touches a device keeps no port for it.
    SerialPort& lazyPort(std::unique_ptr<SerialPort>& slot);

  private:
    Station& station_;
};

}  // namespace ps
