/*
 * Reports whether Qt could load the shared library found at the given location.
 */
#include <QLibrary>
bool FormQLibrary(const QString& where) {
    QLibrary lib(where);
    return lib.load();
}
