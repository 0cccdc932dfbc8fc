// Base of the station's subsystem objects: each reaches its neighbours through the Station.
#pragma once

namespace ps {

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

  private:
    Station& station_;
};

}  // namespace ps
