// The simulated printers: the label printer's library, the machine's printers and the e-invoice
// printer component, each keeping a journal of the calls the station made, one line per call
// ("sendcommand ^W60", "printLine 關帳收費統計"), and answering as a test scripts it.
#pragma once

#include <algorithm>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/einvoice_printer.h"
#include "platform/label_printer.h"
#include "platform/system_printer.h"

namespace ps {

// Every library call becomes one journal line with its arguments joined by commas. All calls
// except isready return 1.
class SimLabelPrinter : public LabelPrinter {
  public:
    bool fitted() override { return fitted_; }
    std::string whyNotFitted() const override { return fitted_ ? "" : "no library named"; }
    // The comma operator journals the call and then returns the scripted readiness, 1 unless a
    // test sets another.
    int16_t isready() override { return log("isready"), ready_; }
    int setbaudrate(int baud) override { return log("setbaudrate " + std::to_string(baud)); }
    int openport(const std::string& port) override { return log("openport " + port); }
    int setup(int a, int b, int c, int d, int e, int f) override {
        // For example, setup(1,2,3,4,5,6) is journaled as "setup 1,2,3,4,5,6".
        return log("setup " + join({a, b, c, d, e, f}));
    }
    int sendcommand(const std::string& command) override { return log("sendcommand " + command); }
    int ecTextOutR(int x, int y, int height, const std::string& face, const std::string& text,
                   int a, int b, int c) override {
        // For example, ecTextOutR(10,20,30,face,"hi",0,1,2) becomes "ecTextOutR
        // 10,20,30,face,hi,0,1,2".
        return log("ecTextOutR " + join({x, y, height}) + "," + face + "," + text + "," +
                   join({a, b, c}));
    }
    int extloadimage(const std::string& file, const std::string& name,
                     const std::string& type) override {
        return log("extloadimage " + file + "," + name + "," + type);
    }
    int closeport() override { return log("closeport"); }

    void setFitted(bool on) { fitted_ = on; }
    void setReady(int16_t r) { ready_ = r; }
    const std::vector<std::string>& journal() const { return journal_; }
    void clear() { journal_.clear(); }

  private:
    int log(std::string line) {
        journal_.push_back(std::move(line));
        return 1;
    }
    static std::string join(std::initializer_list<int> v) {
        std::string s;
        // The separator goes only between values, so an empty list gives an empty string.
        for (int x : v) s += (s.empty() ? "" : ",") + std::to_string(x);
        return s;
    }
    bool fitted_ = true;
    int16_t ready_ = 1;
    std::vector<std::string> journal_;
};

// Every drawing call fails while no printer is current, so with nothing installed the station's
// printing reports failure and leaves the journal untouched.
class SimSystemPrinter : public SystemPrinter {
  public:
    std::vector<std::string> printers() override { return installed_; }
    // Only an installed name is accepted. An unknown name returns false, keeps the current printer
    // and is not journaled.
    bool setCurrentPrinter(const std::string& name) override {
        for (const auto& p : installed_) {
            if (p == name) {
                current_ = name;
                journal_.push_back("current " + name);
                return true;
            }
        }
        return false;
    }
    std::string currentPrinter() override { return current_; }
    bool setFont(const std::string& face) override { return log("font " + face); }
    // For example, 10.5 is journaled as "size 10.5" and 12.0 as "size 12".
    bool setFontSize(double points) override { return log("size " + number(points)); }
    bool setCurrentX(int twips) override { return log("x " + std::to_string(twips)); }
    bool printLine(const std::string& text) override { return log("print " + text); }
    bool endDoc() override {
        // A document is counted only when its endDoc was accepted, that is, while a printer was
        // current. It is recorded under the printer current at that moment.
        if (!log("endDoc")) return false;
        documents_.push_back(current_);
        return true;
    }

    // The installed printers; the first becomes current, as the system's default printer.
    void install(std::vector<std::string> names) {
        installed_ = std::move(names);
        // An empty list leaves no current printer, so every later print call returns false.
        current_ = installed_.empty() ? "" : installed_.front();
    }
    const std::vector<std::string>& journal() const { return journal_; }
    // The printer each finished document went to.
    const std::vector<std::string>& documents() const { return documents_; }
    // Clears only what was recorded. The installed printers and the current one stay.
    void clear() { journal_.clear(), documents_.clear(); }

  private:
    bool log(std::string line) {
        if (current_.empty()) return false;
        journal_.push_back(std::move(line));
        return true;
    }
    static std::string number(double v) {
        std::string s = std::to_string(v);
        // std::to_string prints six decimals. Trailing zeros are cut and then a bare dot:
        // "12.000000" gives "12." and then "12", and "0.000000" gives "0".
        s.erase(s.find_last_not_of('0') + 1);
        if (s.back() == '.') s.pop_back();
        return s;
    }
    std::vector<std::string> installed_;
    std::string current_;
    std::vector<std::string> journal_;
    std::vector<std::string> documents_;
};

// One journal shared by every instance of the component, since the station makes one per
// document: "create", "ElcInvCutType 4,1", "ElcInvText 4,1,0,text", "release".
struct SimEInvoiceJournal {
    // Each printer instance appends here, so calls from successive instances form one sequence.
    std::vector<std::string> calls;
    // Returned as it stands by every ElcInvGetStaStr call. A test sets the status it wants the
    // station to see.
    std::string status = "00000001 00000000 00000000 00000000";
    // Returned by every ElcInv call. A test sets the result the station should receive.
    int16_t elcInvResult = -1;
    // Makes createEInvoicePrinter return nullptr, so no "create" is journaled.
    bool failCreate = false;
    // The texts of the ElcInvText calls, in order.
    std::vector<std::string> texts() const;
    // Whether an ElcInvText call printed exactly this text.
    bool printed(std::string_view text) const;
};

class SimEInvoicePrinter : public EInvoicePrinter {
  public:
    // "create" on construction and "release" on destruction bracket each instance's calls. Release
    // appears when the station's pointer to the printer is destroyed.
    explicit SimEInvoicePrinter(SimEInvoiceJournal& j) : j_(j) { j_.calls.push_back("create"); }
    ~SimEInvoicePrinter() override { j_.calls.push_back("release"); }
    void ElcInvCutType(int16_t port, int16_t kind) override {
        log("ElcInvCutType " + std::to_string(port) + "," + std::to_string(kind));
    }
    int16_t ElcInv(int16_t port, int16_t mode, int16_t reprintCount, const std::string& options,
                   const std::string& period, const std::string& invoiceNo,
                   const std::string& randomCode, const std::string& qrKey,
                   const std::string& sellerId, const std::string& buyerId, int32_t amount,
                   const std::string& items, const std::string& notice) override {
        // Arguments are joined with commas and not escaped, so the line is meant for comparing,
        // not for splitting back into fields.
        log("ElcInv " + std::to_string(port) + "," + std::to_string(mode) + "," +
            std::to_string(reprintCount) + "," + options + "," + period + "," + invoiceNo + "," +
            randomCode + "," + qrKey + "," + sellerId + "," + buyerId + "," +
            std::to_string(amount) + "," + items + "," + notice);
        return j_.elcInvResult;
    }
    void ElcInvText(int16_t port, int16_t feed, int16_t cut, const std::string& text) override {
        log("ElcInvText " + std::to_string(port) + "," + std::to_string(feed) + "," +
            std::to_string(cut) + "," + text);
    }
    std::string ElcInvGetStaStr(int16_t port) override {
        log("ElcInvGetStaStr " + std::to_string(port));
        return j_.status;
    }
    void Print_BarCode2(int16_t port, const std::string& text) override {
        log("Print_BarCode2 " + std::to_string(port) + "," + text);
    }

  private:
    void log(std::string line) { j_.calls.push_back(std::move(line)); }
    // The journal must outlive the printer. In SimPlatform it is a member of the platform that
    // makes the printers.
    SimEInvoiceJournal& j_;
};

inline std::vector<std::string> SimEInvoiceJournal::texts() const {
    std::vector<std::string> out;
    for (const auto& c : calls) {
        // Other calls are skipped, so only ElcInvText texts are returned, in call order.
        if (!c.starts_with("ElcInvText ")) continue;
        // port, feed and cut are numbers: the text follows the third comma.
        size_t pos = 0;
        // Parsing stops after the third comma, so commas inside the text are kept: "ElcInvText
        // 4,1,0,a,b" yields "a,b".
        for (int i = 0; i < 3; ++i) pos = c.find(',', pos) + 1;
        out.push_back(c.substr(pos));
    }
    return out;
}

inline bool SimEInvoiceJournal::printed(std::string_view text) const {
    const auto all = texts();
    // The whole text must match one call exactly. A part of a printed text does not count.
    return std::find(all.begin(), all.end(), text) != all.end();
}

}  // namespace ps
