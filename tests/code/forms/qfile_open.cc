/*
 * Reports whether Qt could open the named file read-only; the temporary QFile closes it again.
 */
#include <QFile>
bool FormQFile(const QString& name) { return QFile(name).open(QIODevice::ReadOnly); }
