// A counting hopper: switched on and off with "91"/"92" like the acceptors, it reports coins in a
// short text whose third character is a count, added to its counter on the screen (Label60 to
// Label62). The counters live in Coin.dog, written after every change so a restart loses none.
#pragma once

#include <memory>
#include <string>

namespace ps {

class Station;
class TextReportReader;
class SerialPort;
struct LineRead;

class CountingHopper {
  public:
    // name is the port's name ("MSComm10"), label the counter's caption ("Label60").
    CountingHopper(Station& station, std::string name, std::string label);
    ~CountingHopper();

    SerialPort& port();

  private:
    void report(const LineRead& read);
    void countReply(const std::string& text);

    Station& station_;
    std::string name_;
    std::string label_;
    std::unique_ptr<TextReportReader> reader_;
};

}  // namespace ps
