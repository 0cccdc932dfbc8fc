/*
 * Reports whether Qt could load an image from a file name given in UTF-8.
 */
#include <QImage>
bool FormQImageText(const char* name) { return !QImage(QString::fromUtf8(name)).isNull(); }
