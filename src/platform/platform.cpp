#include "platform/platform.h"

#include "platform/escpos_einvoice_printer.h"

namespace ps {
namespace {

// A machine without a video output: nothing opens, nothing is shown.
class NoVideo : public Video {
  public:
    bool open(const std::string&) override { return false; }
    void close() override {}
    void place(int, int, int, int) override {}
    void play() override {}
    void stop() override {}
    bool stopped() override { return true; }
    void setVolume(int) override {}
};

// A machine that starts no outside programs.
class NoLauncher : public ProgramLauncher {
  public:
    bool startDetached(const SitesPlace&, const std::vector<std::string>&,
                       std::string& why) override {
        why = "this machine starts no programs";
        return false;
    }
};

// A machine without sound: nothing is played, nothing is said. Holds no state.
class SilentAudio : public Audio {
  public:
    bool play(const std::string&) override { return false; }
    void stop() override {}
};

class SilentSpeech : public Speech {
  public:
    bool available() const override { return false; }
    void pause() override {}
    void speak(const std::string&, int) override {}
    void resume() override {}
    void setSynchronousSpeakTimeout(int) override {}
};

}  // namespace

std::unique_ptr<EInvoicePrinter> Platform::createEInvoicePrinter() {
    return std::make_unique<EscPosEInvoicePrinter>([this] { return createSerialPort(); }, loop());
}

Video& Platform::video() {
    static NoVideo none;
    return none;
}

ProgramLauncher& Platform::launcher() {
    static NoLauncher none;
    return none;
}

Audio& Platform::audio() {
    static SilentAudio silent;
    return silent;
}

Speech& Platform::speech() {
    static SilentSpeech silent;
    return silent;
}

}  // namespace ps
