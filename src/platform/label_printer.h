// The label printer's library as the station calls it: the eight functions the short receipt and
// the printer maintenance use, with their argument order. Texts are UTF-8 here; the library gets
// them as zero-terminated Big5. Only isready's result means anything to the station.
#pragma once

#include <cstdint>
#include <string>

namespace ps {

class LabelPrinter {
  public:
    virtual ~LabelPrinter() = default;

    // False when no library is fitted (none named, not loadable, a function missing); every
    // call then does nothing and whyNotFitted() says why.
    virtual bool fitted() = 0;
    virtual std::string whyNotFitted() const { return {}; }

    // 0 means the printer is not ready.
    virtual int16_t isready() = 0;
    virtual int setbaudrate(int baud) = 0;
    virtual int openport(const std::string& port) = 0;
    virtual int setup(int a, int b, int c, int d, int e, int f) = 0;
    virtual int sendcommand(const std::string& command) = 0;
    virtual int ecTextOutR(int x, int y, int height, const std::string& face,
                           const std::string& text, int a, int b, int c) = 0;
    virtual int extloadimage(const std::string& file, const std::string& name,
                             const std::string& type) = 0;
    virtual int closeport() = 0;
};

// A machine without the label printer's library.
class NotFittedLabelPrinter : public LabelPrinter {
  public:
    bool fitted() override { return false; }
    std::string whyNotFitted() const override { return "no label printer library"; }
    int16_t isready() override { return 0; }
    int setbaudrate(int) override { return 0; }
    int openport(const std::string&) override { return 0; }
    int setup(int, int, int, int, int, int) override { return 0; }
    int sendcommand(const std::string&) override { return 0; }
    int ecTextOutR(int, int, int, const std::string&, const std::string&, int, int, int) override {
        return 0;
    }
    int extloadimage(const std::string&, const std::string&, const std::string&) override {
        return 0;
    }
    int closeport() override { return 0; }
};

}  // namespace ps
