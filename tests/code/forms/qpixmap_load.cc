/*
 * Reports whether a QPixmap could load the image at the given location.
 */
#include <QPixmap>
bool FormQPixmapLoad(const QString& where) {
    QPixmap p;
    return p.load(where);
}
