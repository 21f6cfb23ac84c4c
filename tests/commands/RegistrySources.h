#pragma once
// Incremental sources defined in the registry store, as the source editor leaves them.

#include "jobs/IncrementalStores.h"
#include "platform/Registry.h"

#include <QString>

namespace cmdtest {

// Source `section` ("INC<n>") counting up by 1 from current, up to max ("0": no limit),
// advanced at every take or only on success.
inline void defineRegistrySource(const QString &section, const char *current, bool onSuccess, const char *max = "0",
                                 const QString &format = QStringLiteral("%llu"))
{
    RegIniFile store(IncrementalRegistryKey);
    const int number = section.mid(3).toInt();
    const QString count = QStringLiteral("Incrementals");
    if (store.ReadInteger(count, QStringLiteral("Count"), 0) < number)
        store.WriteInteger(count, QStringLiteral("Count"), number);
    store.WriteString(section, QStringLiteral("Description"), QStringLiteral("Serial"));
    store.WriteString(section, QStringLiteral("Current Value"), QLatin1String(current));
    store.WriteString(section, QStringLiteral("Increment"), QStringLiteral("1"));
    store.WriteString(section, QStringLiteral("Min"), QStringLiteral("0"));
    store.WriteString(section, QStringLiteral("Max"), QLatin1String(max));
    store.WriteString(section, QStringLiteral("Format"), format);
    store.WriteString(section, QStringLiteral("Increment On Success"),
                      onSuccess ? QStringLiteral("1") : QStringLiteral("0"));
}

// The store's current value of a source.
inline QString registrySourceValue(const QString &section)
{
    return RegIniFile(IncrementalRegistryKey).ReadString(section, QStringLiteral("Current Value"), QString());
}

} // namespace cmdtest
