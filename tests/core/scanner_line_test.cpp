#include "core/scanner_line.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace ps {
namespace {

struct Case {
    const char* what;
    std::vector<std::string> reads;
    // What each read gives: a code, or "-" for none.
    std::vector<std::string> codes;
};

TEST(ScannerLineEnd, ALineEndInAReadOfItsOwnEndsTheCodeBeforeIt) {
    const Case cases[] = {
        {"CR", {"AB1\r"}, {"AB1"}},
        {"LF", {"AB1\n"}, {"AB1"}},
        {"CR LF", {"AB1\r\n"}, {"AB1"}},
        {"no line end", {"AB1"}, {"AB1"}},
        {"LF after CR", {"AB1\r", "\n"}, {"AB1", "-"}},
        {"CR LF after the code", {"AB1", "\r\n"}, {"AB1", "-"}},
        {"CR, then LF, after the code", {"AB1", "\r", "\n"}, {"AB1", "-", "-"}},
        {"LF after the code", {"AB1", "\n"}, {"AB1", "-"}},
        {"the next code behind the LF", {"AB1\r", "\nCD2\r"}, {"AB1", "CD2"}},
        {"the next code behind CR LF", {"AB1", "\r\nCD2\r\n"}, {"AB1", "CD2"}},
        {"two codes, LF read alone", {"AB1\r", "\n", "CD2\r", "\n"}, {"AB1", "-", "CD2", "-"}},
        {"a second CR is a scan of its own", {"AB1\r", "\r"}, {"AB1", ""}},
        {"a CR LF after a whole CR LF is a scan of its own", {"AB1\r\n", "\r\n"}, {"AB1", ""}},
        {"an LF after a whole CR LF is a scan of its own", {"AB1\r\n", "\n"}, {"AB1", ""}},
        {"a scan of only CR, then its LF", {"\r", "\n"}, {"", "-"}},
        {"nothing read", {""}, {"-"}},
        {"an empty read keeps the pending LF", {"AB1\r", "", "\n"}, {"AB1", "-", "-"}},
        {"line breaks inside the read are kept", {"A\rB\r\n"}, {"A\rB"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ScannerLineEnd line;
        std::vector<std::string> got;
        for (const auto& r : c.reads) {
            const std::optional<std::string> code = line.code(r);
            got.push_back(code ? *code : "-");
        }
        EXPECT_EQ(got, c.codes);
    }
}

}  // namespace
}  // namespace ps
