/*
 * Reports whether Qt could load an image from the given location.
 */
#include <QImage>
bool FormQImageWhere(const QString& where) { return !QImage(where).isNull(); }
