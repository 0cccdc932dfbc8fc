// The label printer's library loaded from the shared library that Platform.ini names under
// [Libraries] Ez2000=, on first use, with its functions looked up by their names (C linkage).
// None named, not loadable or a function missing: not fitted, said once on the console.
#pragma once

#include <filesystem>
#include <functional>
#include <string>

#include "platform/label_printer.h"

namespace ps {

class DlLabelPrinter : public LabelPrinter {
  public:
    // home: the program folder, whose owner is one of the site's (platform/sites_library.h).
    DlLabelPrinter(std::string libraryPath, std::function<void(const std::string&)> log,
                   std::filesystem::path home = {});
    ~DlLabelPrinter() override;
    DlLabelPrinter(const DlLabelPrinter&) = delete;
    DlLabelPrinter& operator=(const DlLabelPrinter&) = delete;

    bool fitted() override;
    std::string whyNotFitted() const override { return why_; }
    int16_t isready() override;
    int setbaudrate(int baud) override;
    int openport(const std::string& port) override;
    int setup(int a, int b, int c, int d, int e, int f) override;
    int sendcommand(const std::string& command) override;
    int ecTextOutR(int x, int y, int height, const std::string& face, const std::string& text,
                   int a, int b, int c) override;
    int extloadimage(const std::string& file, const std::string& name,
                     const std::string& type) override;
    int closeport() override;

  private:
    struct Functions;
    bool load();

    std::string path_;
    std::filesystem::path home_;
    std::function<void(const std::string&)> log_;
    void* handle_ = nullptr;
    Functions* fn_ = nullptr;
    bool tried_ = false;
    std::string why_;
};

}  // namespace ps
