#include "easycard/easycard.h"

#include "core/station.h"

namespace ps {

// Server command of the EasyCard work; filled by its owner.
void EasyCard::cmdEMBLUserRespone(const ServerCommand&) {}

}  // namespace ps
