/*
 * Reads Client/MachineID from the named INI file and gives empty text when the key is absent.
 */
#include <QSettings>
QString FormQSettings(const QString& name) {
    QSettings s(name, QSettings::IniFormat);
    return s.value("Client/MachineID").toString();
}
