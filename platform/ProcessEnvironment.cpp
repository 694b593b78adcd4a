/*
 * Copies the system environment into a list of name and value pairs, passing both through one
 * Windows-1251 encoder, in the order that keys() gives the names.
 */
#include "platform/ProcessEnvironment.h"

#include <QProcessEnvironment>
#include <QStringEncoder>

std::vector<EnvironmentEntry> ProcessEnvironment::Entries() const {
    const QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    QStringEncoder to1251("windows-1251");
    std::vector<EnvironmentEntry> entries;
    for (const QString& name : env.keys()) {
        const QByteArray n = to1251(name);
        const QByteArray v = to1251(env.value(name));
        entries.push_back({n.toStdString(), v.toStdString()});
    }
    return entries;
}
