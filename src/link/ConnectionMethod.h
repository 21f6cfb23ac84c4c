#pragma once
// The connection method line every channel's script starts from ("ConnectionType Auto",
// "ConnectionType RemoteApp #REMOTESTART#Flush"). The configuration load and the setup
// dialog both build it from the configured code, so the two can never disagree.

#include <QString>

// The code that stands for "no method chosen"; it builds no line.
inline constexpr int kNoConnectionMethod = 6;

// The methods that wait for a remote application's status (and may flush first).
bool methodWaitsForStatus(int code);

// "ConnectionType " and the code's word; for a method that waits for a status, " #" and the
// status, then "#Flush" when flush is set.
QString methodLine(int code, const QString &waitStatus, bool flush);
