// The EasyCard reader's status words and the reply length each operation expects. Both are fixed
// tables of the reader; ChkRet walks them.
#pragma once

#include <string_view>

namespace ps {

// The driver's text for a status word (four upper-case hex digits); empty for a word the table
// does not know. The words ChkRet handles before the table (9000, 640E, 6418, 6103, 6304, 6305,
// 6308) are not in it.
std::string_view EMStatusText(std::string_view status);
// How many status words the table knows.
int EMStatusCodeCount();
// Hex digits of the whole reply block a "9000" must have for its data to be taken; 0 for an
// operation whose replies are never parsed.
int EMReplyDigits(std::string_view operation);

}  // namespace ps
