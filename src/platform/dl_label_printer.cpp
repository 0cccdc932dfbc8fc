/*
 * Drives the label printer through a shared library that is opened on first use. The first call to
 * fitted(), made directly or by any forwarding method, runs load(). load() opens the library
 * through LoadSitesLibrary and looks up eight functions by name into a Functions table. If the
 * library is unnamed, will not open or lacks a function, fn_ stays null, why_ holds the reason,
 * the log callback hears it once, and every forwarding method returns 0. Otherwise each method
 * converts its string arguments to Big5 and calls straight into the library.
 */
#include "platform/dl_label_printer.h"

#include <dlfcn.h>

#include <memory>
#include <type_traits>

#include "core/outside_text.h"
#include "platform/sites_library.h"
#include "platform/text_codec.h"

namespace ps {

// The library's functions as it exports them.
struct DlLabelPrinter::Functions {
    int16_t (*isready)();
    int (*setbaudrate)(int);
    int (*openport)(const char*);
    int (*setup)(int, int, int, int, int, int);
    int (*sendcommand)(const char*);
    int (*ecTextOutR)(int, int, int, const char*, const char*, int, int, int);
    int (*extloadimage)(const char*, const char*, const char*);
    int (*closeport)();
};

namespace {

// Texts reach the library as zero-terminated Big5.
std::string Big5(const std::string& utf8) {
    return Utf8ToBig5(utf8).bytes;
}

}  // namespace

DlLabelPrinter::DlLabelPrinter(std::string libraryPath, std::function<void(const std::string&)> log,
                               std::filesystem::path home)
    : path_(std::move(libraryPath)), home_(std::move(home)), log_(std::move(log)) {}

DlLabelPrinter::~DlLabelPrinter() {
    delete fn_;
    if (handle_) dlclose(handle_);
}

bool DlLabelPrinter::load() {
    // Set before anything can fail, so a failed load is never retried and fitted() logs its reason
    // only once.
    tried_ = true;
    if (path_.empty()) {
        why_ = "no label printer library named in Platform.ini [Libraries] Ez2000=";
        return false;
    }
    std::string why;
    handle_ = LoadSitesLibrary(path_, home_, why);
    if (!handle_) {
        why_ = "label printer library " + why;
        return false;
    }
    auto f = std::make_unique<Functions>();
    bool missing = false;
    // Casts the dlsym result to the slot's own pointer type. Each missing name is appended to why_
    // with a comma, so one message names them all, for example "setup, closeport". why_ is still
    // empty at this point because every earlier failure returns.
    auto sym = [&](auto& slot, const char* name) {
        slot = reinterpret_cast<std::remove_reference_t<decltype(slot)>>(dlsym(handle_, name));
        if (!slot) {
            why_ += std::string(why_.empty() ? "" : ", ") + name;
            missing = true;
        }
    };
    sym(f->isready, "isready");
    sym(f->setbaudrate, "setbaudrate");
    sym(f->openport, "openport");
    sym(f->setup, "setup");
    sym(f->sendcommand, "sendcommand");
    sym(f->ecTextOutR, "ecTextOutR");
    sym(f->extloadimage, "extloadimage");
    sym(f->closeport, "closeport");
    // The handle is closed and cleared so that fn_ stays null and the destructor does not close it
    // a second time.
    if (missing) {
        why_ = "label printer library " + QuotedOutside(path_) + " lacks " + why_;
        dlclose(handle_);
        handle_ = nullptr;
        return false;
    }
    // The table is owned from here on and freed by the destructor.
    fn_ = f.release();
    return true;
}

bool DlLabelPrinter::fitted() {
    // load() runs only when it has not been tried, and the log is called only when that single
    // attempt fails.
    if (!tried_ && !load() && log_) log_(why_ + "; the label printer is not fitted");
    return fn_ != nullptr;
}

int16_t DlLabelPrinter::isready() {
    return fitted() ? fn_->isready() : 0;
}
int DlLabelPrinter::setbaudrate(int baud) {
    return fitted() ? fn_->setbaudrate(baud) : 0;
}
int DlLabelPrinter::openport(const std::string& port) {
    // The Big5 temporary lives until the end of the full expression, so its c_str() stays valid
    // for the whole library call.
    return fitted() ? fn_->openport(Big5(port).c_str()) : 0;
}
int DlLabelPrinter::setup(int a, int b, int c, int d, int e, int f) {
    return fitted() ? fn_->setup(a, b, c, d, e, f) : 0;
}
int DlLabelPrinter::sendcommand(const std::string& command) {
    return fitted() ? fn_->sendcommand(Big5(command).c_str()) : 0;
}
int DlLabelPrinter::ecTextOutR(int x, int y, int height, const std::string& face,
                               const std::string& text, int a, int b, int c) {
    return fitted() ? fn_->ecTextOutR(x, y, height, Big5(face).c_str(), Big5(text).c_str(), a, b, c)
                    : 0;
}
int DlLabelPrinter::extloadimage(const std::string& file, const std::string& name,
                                 const std::string& type) {
    return fitted() ? fn_->extloadimage(Big5(file).c_str(), Big5(name).c_str(), Big5(type).c_str())
                    : 0;
}
int DlLabelPrinter::closeport() {
    return fitted() ? fn_->closeport() : 0;
}

}  // namespace ps
