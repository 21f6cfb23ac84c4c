#pragma once
// How a unit under programming is connected to and disconnected from its programmer.
// The configuration stores the id, scripts the setting word ("ConnectionType Auto"),
// and the setup dialog's selector shows the display text.

#include <QList>
#include <QString>

enum ConnectionTypeId : int {
    ctAuto = 0,
    ctButton = 1,
    ctRemoteApp = 2,
    ctRemoteAppAuto = 3,
    ctNone = 4,
    ctGlobalDefined = 5,
    // 6 was never given a meaning.
    ctJigSwitch = 7,
    ctManualDisconnectOnError = 8,
    ctMomentary = 9,
    ctTestButton = 10,
    ctInsertScript = 11,
    ctRemoteAppDebug = 12,
    ctDisconnect = 13,
};

struct ConnectionTypeItem
{
    int id;
    QString text;
};

// The selector's entries in their order, with or without "Global - user defined".
QList<ConnectionTypeItem> connectionTypeItems(bool withGlobal);
// Index of the first entry with the id, 0 when none has it.
int connectionTypeIndex(const QList<ConnectionTypeItem> &items, int id);

QString ConnectionTypeToString(int id);
int StringToConnectionType(const QString &word);
