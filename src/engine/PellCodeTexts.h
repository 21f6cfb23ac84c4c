#pragma once
// The channel frame's own wording for the codes a programmer reports: comms error codes of
// the last exchange, system error codes and system state codes. Pure lookups; the link has
// twin tables with other wording that the frame never uses.

#include <QString>

namespace PellCodeTexts {

// Text for the frame's error line. Code 25 names the port and the node, so the frame
// passes its COM number and node address.
QString commsErrorText(int code, int comNumber, int addressNode);
// The code of a request that found the programmer port unusable (99 + the port's number).
bool isPortError(int code);
int portErrorCode(int comNumber);
// Short name of a comms error code ("STATE_BAD_CRC", "TIMEOUT", ...).
QString commsErrorName(int code);
QString systemErrorText(int code);
// Caption and hint of a programmer system state.
void systemMessage(int code, QString &caption, QString &hint);

} // namespace PellCodeTexts
