// The machine's own printers as the station uses them: the installed printers by device name, the
// station's current printer, a font and size, a horizontal position in twips, one line at a time,
// and the end of a document, which hands the page to the printer.
#pragma once

#include <string>
#include <vector>

namespace ps {

class SystemPrinter {
  public:
    virtual ~SystemPrinter() = default;

    // Device names of the installed printers, in the system's order.
    virtual std::vector<std::string> printers() = 0;
    // Makes the named printer current for this job and later ones; false when it is not
    // installed. The current printer at first is the system's default printer.
    virtual bool setCurrentPrinter(const std::string& deviceName) = 0;
    virtual std::string currentPrinter() = 0;

    // Each false when there is no printer to print on.
    virtual bool setFont(const std::string& face) = 0;
    virtual bool setFontSize(double points) = 0;
    // Where the next text starts, from the left margin; every line end returns it to 0.
    virtual bool setCurrentX(int twips) = 0;
    // One text and a line end.
    virtual bool printLine(const std::string& text) = 0;
    // Ends the document: the page goes to the printer.
    virtual bool endDoc() = 0;
};

// A machine with no printer at all.
class NoSystemPrinter : public SystemPrinter {
  public:
    std::vector<std::string> printers() override { return {}; }
    bool setCurrentPrinter(const std::string&) override { return false; }
    std::string currentPrinter() override { return {}; }
    bool setFont(const std::string&) override { return false; }
    bool setFontSize(double) override { return false; }
    bool setCurrentX(int) override { return false; }
    bool printLine(const std::string&) override { return false; }
    bool endDoc() override { return false; }
};

}  // namespace ps
