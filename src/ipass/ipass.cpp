#include "ipass/ipass.h"

#include "core/station.h"

namespace ps {

// Server commands and the idle polling of the iPass work; filled by its owner.
void IPass::cmdIPassBLUserRespone(const ServerCommand&) {}
void IPass::cmdRevIPassSuccess(const ServerCommand&) {}
void IPass::cmdGetIPassLog(const ServerCommand&) {}
void IPass::EnableTimer31() {}

}  // namespace ps
