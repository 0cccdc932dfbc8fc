#include "support/station_fixture.h"

#include <unistd.h>

#include <cstdlib>
#include <fstream>

#include "core/text_file.h"
#include "platform/text_codec.h"

namespace ps::test {

TempDir::TempDir() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "paystation-test-XXXXXX").string();
    if (!::mkdtemp(tmpl.data())) throw std::runtime_error("cannot make a temporary folder");
    path_ = tmpl;
}

TempDir::~TempDir() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
}

void WriteBig5(const std::filesystem::path& file, const std::string& utf8Lines) {
    std::string text;
    for (const auto& line : SplitLines(utf8Lines)) text += line + "\r\n";
    std::ofstream(file, std::ios::binary) << Utf8ToBig5(text).bytes;
}

std::string ReadBig5(const std::filesystem::path& file) {
    return ReadBig5File(file).value_or("");
}

SimStation::SimStation() : station(std::make_unique<Station>(platform, dir.path())) {}

}  // namespace ps::test
