// What the view shows from the site's files (pictures, local pages and what a page shows) is read
// as every site's file is (core/regular_file.h: ReadSitesFile): a regular file only, never waited
// on, bounded, a link followed only where the site made it; then drawn from the bytes read, never
// opened by name again. A fifo, a device or another user's link in a picture's place shows
// nothing, as a missing picture does.
#pragma once

#include <QPixmap>
#include <QString>
#include <QTextBrowser>

namespace ps {

// The most of a picture or a page that is read: a screen's artwork is a few hundred kilobytes.
constexpr size_t kSiteViewFileLimit = 32u << 20;

// The picture in the file; a null pixmap when there is none to show.
QPixmap PictureFromFile(const QString& file);

// A kiosk page: no scroll bars, nothing on it leads anywhere, and the page and what it shows are
// read as above.
class KioskPage : public QTextBrowser {
  public:
    explicit KioskPage(QWidget* parent = nullptr);
    // A local page shown from the bytes read (once: the page is not read again to be drawn);
    // false, and nothing shown, when it cannot be read. again: a page shown already is read and
    // drawn again.
    bool showFile(const QString& file, bool again);

  protected:
    QVariant loadResource(int type, const QUrl& name) override;

  private:
    QUrl reading_;
    QByteArray read_;
};

}  // namespace ps
