#pragma once
// The text of an ini file in QSettings' own form, for values held by their QSettings keys
// ("Group/Sub/Name"): QSettings reads it back as the same values. The first element of a
// key is its section ([General] for a key without one), the rest its name; sections and
// names come sorted, as QSettings writes a new file.
//
// The registry store is written through it, since QSettings itself replaces a file only
// through a lock file and a save file of its own, two synced writes and two names beside
// the file on every change.

#include <QByteArray>
#include <QMap>
#include <QString>
#include <QVariant>

QByteArray settingsText(const QMap<QString, QVariant> &values);
