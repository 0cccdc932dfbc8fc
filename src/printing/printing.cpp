#include "printing/printing.h"

#include "core/station.h"

namespace ps {

SerialPort& Printing::MSComm2() {
    if (!mscomm2_) mscomm2_ = station().platform().createSerialPort();
    return *mscomm2_;
}

}  // namespace ps
