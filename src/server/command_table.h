// The table of the 32 server commands in the order they are tested: each row names the command,
// the last field its branch reads (so that a message holding all of them counts as whole) and the
// operation of the subsystem that owns it.
#pragma once

#include <span>
#include <string_view>

namespace ps {

class Station;
class ServerCommand;

struct CommandRow {
    std::string_view name;
    // Highest field index the branch reads; kWholeMessage when it takes the whole text.
    int lastField;
    void (*run)(Station&, const ServerCommand&);
};

inline constexpr int kWholeMessage = -1;

std::span<const CommandRow> ServerCommands();
// The first row of that exact name (case-sensitive, whole field), or null.
const CommandRow* FindServerCommand(std::string_view name);

}  // namespace ps
