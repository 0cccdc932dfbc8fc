/*
 * Reads a site's picture or local page through ReadSitesFile, capped at kSiteViewFileLimit, and
 * draws only from the bytes read. KioskPage::showFile reads the page, then keeps its bytes under
 * its URL in reading_ and read_ only while setSource runs. loadResource then serves the page
 * itself from those bytes and reads anything the page refers to, resolved against the page's
 * place, the same bounded way. Both are cleared once setSource returns, so a later request for
 * that URL reads the file again.
 */
#include "ui/view/site_files_view.h"

#include <QByteArray>
#include <QUrl>
#include <QVariant>

#include "core/regular_file.h"

namespace ps {
namespace {

// An empty name, or a file ReadSitesFile will not hand over, gives nullopt, which every caller
// here treats as nothing to show.
std::optional<QByteArray> BytesOf(const QString& file) {
    if (file.isEmpty()) return std::nullopt;
    const ReadRegular read = ReadSitesFile(file.toStdString(), kSiteViewFileLimit);
    if (!read.bytes) return std::nullopt;
    return QByteArray(read.bytes->data(), static_cast<qsizetype>(read.bytes->size()));
}

}  // namespace

QPixmap PictureFromFile(const QString& file) {
    QPixmap picture;
    // With no bytes, or bytes loadFromData cannot decode, the pixmap stays null, the same as a
    // missing picture.
    if (const auto bytes = BytesOf(file)) picture.loadFromData(*bytes);
    return picture;
}

KioskPage::KioskPage(QWidget* parent) : QTextBrowser(parent) {
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setOpenLinks(false);
    setOpenExternalLinks(false);
    setFrameStyle(QFrame::NoFrame);
}

bool KioskPage::showFile(const QString& file, bool again) {
    const QUrl url = QUrl::fromLocalFile(file);
    // A page already shown is neither read nor reloaded unless again asks for it, and that still
    // counts as shown.
    if (!again && source() == url) return true;
    auto bytes = BytesOf(file);
    if (!bytes) return false;
    // setSource asks loadResource for the page, and these two members hand it the bytes just read
    // instead of a second read by name.
    reading_ = url;
    read_ = std::move(*bytes);
    setSource(url);
    // Cleared so the held bytes answer only this one setSource, and never a later request for the
    // same URL.
    reading_.clear();
    read_.clear();
    return true;
}

QVariant KioskPage::loadResource(int type, const QUrl& name) {
    // What the page names is found beside it, as a browser finds it.
    const QUrl url = name.isRelative() ? source().resolved(name) : name;
    // Only while showFile runs: the page being shown comes from memory.
    if (!reading_.isEmpty() && url == reading_) return read_;
    // Anything that is not a local file is left to QTextBrowser's own loading.
    if (!url.isLocalFile()) return QTextBrowser::loadResource(type, name);
    const auto bytes = BytesOf(url.toLocalFile());
    return bytes ? QVariant(*bytes) : QVariant();
}

}  // namespace ps
