#include "platform/platform.h"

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
};

// A machine that starts no outside programs.
class NoLauncher : public ProgramLauncher {
  public:
    bool startDetached(const std::string&, const std::vector<std::string>&) override {
        return false;
    }
};

}  // namespace

Video& Platform::video() {
    static NoVideo none;
    return none;
}

ProgramLauncher& Platform::launcher() {
    static NoLauncher none;
    return none;
}

}  // namespace ps
