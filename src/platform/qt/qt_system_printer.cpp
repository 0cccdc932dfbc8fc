/*
 * Collects a document's lines in memory and draws them in one go when the document ends. Each line
 * keeps the face, size and start position in force when printLine was called. The name chosen as
 * current printer is resolved through the [Printers] pairs: a "pdf:" target becomes one PDF file
 * per document in a folder, and any other target is used as a Qt print queue. Nothing prints while
 * no current printer is set: every setter, printLine and endDoc then return false. The line list
 * is emptied after each endDoc, whether rendering worked or not.
 */
#include "platform/qt/qt_system_printer.h"

#include <QDateTime>
#include <QDir>
#include <QFont>
#include <QFontMetricsF>
#include <QPainter>
#include <QPrinter>
#include <QPrinterInfo>
#include <algorithm>
#include <filesystem>

#include "core/outside_text.h"
#include "core/sites_place.h"

namespace ps {

namespace {

// Pairs a Windows face name with the installed family. The match is an exact byte comparison, so a
// face spelled any other way passes through to Qt unchanged.
struct FontAlias {
    const char* windows;
    const char* family;
};
constexpr FontAlias kFontAliases[] = {
    {"標楷體", "AR PL UKai TW"},
    {"新細明體", "AR PL UMing TW"},
};

// Twips to device pixels: at a 600 dpi printer, x = 720 twips lands at 720 / 1440 * 600 = 300
// pixels from the left.
constexpr double kTwipsPerInch = 1440.0;

class QtSystemPrinter : public SystemPrinter {
  public:
    // The starting printer is Qt's default queue, else the first mapped name, else empty. Empty
    // keeps every drawing call failing until setCurrentPrinter succeeds.
    QtSystemPrinter(std::vector<std::pair<std::string, std::string>> mapped,
                    std::filesystem::path home, std::function<void(const std::string&)> log)
        : mapped_(std::move(mapped)), home_(std::move(home)), log_(std::move(log)) {
        const QString def = QPrinterInfo::defaultPrinterName();
        current_ = !def.isEmpty() ? def.toStdString()
                                  : (mapped_.empty() ? std::string() : mapped_.front().first);
        // A machine without printers runs on; its receipts fail in the station's own logs.
        if (current_.empty() && printers().empty() && log_)
            log_(
                "no printer queue and none in [Printers] of Platform.ini: the machine's printers "
                "are not fitted");
    }

    // Mapped names come first, in their configured order. Qt queue names follow, skipping any
    // already listed, so a name that is both mapped and a real queue appears once.
    std::vector<std::string> printers() override {
        std::vector<std::string> names;
        for (const auto& m : mapped_) names.push_back(m.first);
        for (const QString& q : QPrinterInfo::availablePrinterNames()) {
            const std::string n = q.toStdString();
            if (std::find(names.begin(), names.end(), n) == names.end()) names.push_back(n);
        }
        return names;
    }
    // Only a name that printers() lists at this moment is taken; any other leaves the current
    // printer as it was.
    bool setCurrentPrinter(const std::string& name) override {
        const auto all = printers();
        if (std::find(all.begin(), all.end(), name) == all.end()) return false;
        current_ = name;
        return true;
    }
    std::string currentPrinter() override { return current_; }

    bool setFont(const std::string& face) override {
        if (current_.empty()) return false;
        font_ = face;
        return true;
    }
    bool setFontSize(double points) override {
        if (current_.empty() || points <= 0) return false;
        size_ = points;
        return true;
    }
    bool setCurrentX(int twips) override {
        if (current_.empty()) return false;
        x_ = twips;
        return true;
    }
    bool printLine(const std::string& text) override {
        if (current_.empty()) return false;
        // A CR LF inside the text ends a line there, like the line end after it.
        std::string rest = text;
        // Example: "A\r\nB" with x_ = 720 stores "A" at 720 and "B" at 0. Only the first piece
        // gets the set position.
        for (size_t at; (at = rest.find("\r\n")) != std::string::npos;) {
            lines_.push_back({font_, size_, x_, rest.substr(0, at)});
            x_ = 0;
            rest.erase(0, at + 2);
        }
        lines_.push_back({font_, size_, x_, rest});
        // The next line starts at the left edge unless setCurrentX is called again.
        x_ = 0;
        return true;
    }
    bool endDoc() override {
        if (current_.empty()) return false;
        const bool ok = render();
        // Cleared even after a failed render, so a lost document is not printed again in front of
        // the next one.
        lines_.clear();
        return ok;
    }

  private:
    struct Line {
        std::string face;
        double size;
        int x;
        std::string text;
    };

    // The mapped target for the current name when one exists, otherwise the name itself, taken as
    // a queue.
    std::string target() const {
        for (const auto& m : mapped_)
            if (m.first == current_) return m.second;
        return current_;
    }

    bool render() {
        QPrinter printer(QPrinter::HighResolution);
        const std::string t = target();
        // Held open while the document is written: the PDF goes into this very folder.
        SitesPlace pdfFolder;
        // The prefix is matched at position 0 only; everything after its 4 characters is the
        // folder.
        if (t.rfind("pdf:", 0) == 0) {
            // A relative folder is below the program folder, like every other place it writes;
            // made and written in only where the site's links lead (core/sites_place.h).
            const std::filesystem::path where(t.substr(4));
            pdfFolder = OpenSitesPlace(where, home_, SitesUse::Folder, true);
            if (!pdfFolder.ok()) {
                if (log_)
                    log_("cannot print to " + QuotedOutside(where.string()) + " (" + pdfFolder.why +
                         ")");
                return false;
            }
            // Millisecond timestamp plus a counter that grows with each PDF and is never reset, so
            // two documents within the same millisecond still get different file names.
            const QString stamp = QDateTime::currentDateTime().toString("yyyyMMdd-HHmmss-zzz");
            printer.setOutputFormat(QPrinter::PdfFormat);
            printer.setOutputFileName(
                QDir(QString::fromStdString(HandleName(pdfFolder)))
                    .filePath(QString("%1-%2.pdf").arg(stamp).arg(++documentCount_)));
        } else {
            printer.setPrinterName(QString::fromStdString(t));
            if (!printer.isValid()) {
                if (log_) log_("printer queue " + QuotedOutside(t) + " is not available");
                return false;
            }
        }
        QPainter painter;
        if (!painter.begin(&printer)) {
            if (log_) log_("cannot print on " + QuotedOutside(current_));
            return false;
        }
        // Lines stack downward from the top. Each baseline sits one ascent below the previous
        // line's bottom, then the line's descent and leading are added for the next one.
        const double dpi = printer.resolution();
        double y = 0;
        for (const Line& l : lines_) {
            QFont font(QString::fromStdString(PrinterFontFamily(l.face)));
            font.setPointSizeF(l.size);
            painter.setFont(font);
            const QFontMetricsF fm(font, &printer);
            y += fm.ascent();
            painter.drawText(QPointF(l.x / kTwipsPerInch * dpi, y), QString::fromStdString(l.text));
            y += fm.descent() + fm.leading();
        }
        // end() reports whether the page was finished and sent; that becomes endDoc's result.
        return painter.end();
    }

    std::vector<std::pair<std::string, std::string>> mapped_;
    std::filesystem::path home_;
    std::function<void(const std::string&)> log_;
    std::string current_;
    std::string font_ = "新細明體";
    double size_ = 12;
    int x_ = 0;
    std::vector<Line> lines_;
    int documentCount_ = 0;
};

}  // namespace

// Returns the alias family for a listed Windows face, otherwise the face unchanged.
std::string PrinterFontFamily(const std::string& windowsFace) {
    for (const FontAlias& a : kFontAliases)
        if (windowsFace == a.windows) return a.family;
    return windowsFace;
}

std::unique_ptr<SystemPrinter> MakeQtSystemPrinter(
    std::vector<std::pair<std::string, std::string>> mapped, std::filesystem::path home,
    std::function<void(const std::string&)> log) {
    return std::make_unique<QtSystemPrinter>(std::move(mapped), std::move(home), std::move(log));
}

}  // namespace ps
