#include "platform/qt/qt_busy_pointer.h"

#include <QCursor>
#include <QGuiApplication>

namespace ps {

void QtBusyPointer::setBusy(bool busy) {
    // A console run has no pointer to change.
    if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance())) return;
    if (busy) {
        QGuiApplication::setOverrideCursor(QCursor(Qt::WaitCursor));
    } else {
        QGuiApplication::restoreOverrideCursor();
    }
}

}  // namespace ps
