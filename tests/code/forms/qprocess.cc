/*
 * Starts the program detached, with no arguments, and reports whether it started.
 */
#include <QProcess>
bool FormQProcess(const QString& program) { return QProcess::startDetached(program, {}); }
