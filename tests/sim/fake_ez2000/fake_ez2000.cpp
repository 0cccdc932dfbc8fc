// A stand-in for the label printer's library, loaded through the station's real loader: every
// call is appended as one line to the file named by FAKE_EZ2000_JOURNAL (texts as the Big5 bytes
// received); isready answers FAKE_EZ2000_READY (default 1).
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

// Opens and closes the file on each call, so the journal grows one line per call in call order;
// with the variable unset nothing is written.
void Journal(const std::string& line) {
    const char* path = std::getenv("FAKE_EZ2000_JOURNAL");
    if (!path) return;
    if (FILE* f = std::fopen(path, "ab")) {
        std::fwrite(line.data(), 1, line.size(), f);
        std::fputc('\n', f);
        std::fclose(f);
    }
}

// Joins with commas and no trailing separator: {1, 20, 3} gives "1,20,3".
std::string Ints(std::initializer_list<int> v) {
    std::string s;
    for (int x : v) s += (s.empty() ? "" : ",") + std::to_string(x);
    return s;
}

}  // namespace

extern "C" {

// Each exported call journals its name first, and every one but isready reports success with 1.
__attribute__((visibility("default"))) int16_t isready(void) {
    Journal("isready");
    const char* r = std::getenv("FAKE_EZ2000_READY");
    // Returns the variable as an integer, so "0" reports not ready and a non-numeric value also
    // gives 0 through atoi.
    return static_cast<int16_t>(r ? std::atoi(r) : 1);
}
__attribute__((visibility("default"))) int setbaudrate(int baud) {
    Journal("setbaudrate " + std::to_string(baud));
    return 1;
}
__attribute__((visibility("default"))) int openport(const char* port) {
    Journal(std::string("openport ") + port);
    return 1;
}
__attribute__((visibility("default"))) int setup(int a, int b, int c, int d, int e, int f) {
    Journal("setup " + Ints({a, b, c, d, e, f}));
    return 1;
}
__attribute__((visibility("default"))) int sendcommand(const char* command) {
    Journal(std::string("sendcommand ") + command);
    return 1;
}
__attribute__((visibility("default"))) int ecTextOutR(int x, int y, int h, const char* face,
                                                      const char* text, int a, int b, int c) {
    // Face and text go into the line as raw bytes, with every field separated by commas.
    Journal("ecTextOutR " + Ints({x, y, h}) + "," + face + "," + text + "," + Ints({a, b, c}));
    return 1;
}
__attribute__((visibility("default"))) int extloadimage(const char* file, const char* name,
                                                        const char* type) {
    Journal(std::string("extloadimage ") + file + "," + name + "," + type);
    return 1;
}
__attribute__((visibility("default"))) int closeport(void) {
    Journal("closeport");
    return 1;
}
}
