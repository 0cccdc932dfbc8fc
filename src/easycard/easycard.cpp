#include "easycard/easycard.h"

#include "core/station.h"

namespace ps {

// Filled by the EasyCard work.
void EasyCard::LoadEMBlackListName() {}

}  // namespace ps
