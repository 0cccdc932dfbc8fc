#include "cash/token_acceptor.h"

#include "station/station.h"

namespace ps {

TokenAcceptor::TokenAcceptor(Station& station) : port_(station.platform().createSerialPort()) {}

TokenAcceptor::~TokenAcceptor() = default;

}  // namespace ps
