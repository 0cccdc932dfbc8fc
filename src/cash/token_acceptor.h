// The token acceptor on MSComm13. Its reports come with the token acceptor's work.
#pragma once

#include <memory>

#include "platform/serial_port.h"

namespace ps {

class Station;

class TokenAcceptor {
  public:
    explicit TokenAcceptor(Station& station);
    ~TokenAcceptor();

    SerialPort& port() { return *port_; }

  private:
    std::unique_ptr<SerialPort> port_;
};

}  // namespace ps
