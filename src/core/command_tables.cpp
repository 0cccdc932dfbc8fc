/*
 * Defines the CommandTables builders for device command frames; each body is empty, so a call
 * changes no state.
 */
#include "core/command_tables.h"

#include "core/station.h"

namespace ps {

void CommandTables::BuildCCCAckAndLEDFrame() {}

void CommandTables::BuildCF7000Poll() {}

void CommandTables::BuildDiscountCardTables() {}

void CommandTables::BuildHopperCommands() {}

void CommandTables::BuildCF7000AcceptFrame() {}

void CommandTables::BuildCF7000StopFrame() {}

}  // namespace ps
