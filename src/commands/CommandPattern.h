#pragma once
// The programmer command pattern that the handlers share (CommandPattern.cpp), with the
// call they are given (CommandContext). A handler's .cpp includes this and the header that
// declares its own handlers; only the command table sees them all (CommandHandlers.h).

#include "engine/CommandTable.h"

#include <QByteArray>
#include <QString>

namespace CommandPattern {

// "\nCommunications Timeout Error, Timeout is set to be <n>ms.\nTry increasing the
// Communications Timeout" when error is the link's time-out, else empty.
QString timeoutAdvice(const CommandContext &ctx, quint8 error);

// Steps 2 to 4 of a programmer command answered by the acknowledge byte: the protocol name
// to the console trace, one request to the call's address, the failure text on false.
bool sendForAck(CommandContext &ctx, const char *protocolName, const QByteArray &data,
                const QString &failText, quint8 &error);

// The same for a command answered with data; the reply is left in reply.
bool sendForData(CommandContext &ctx, const char *protocolName, const QByteArray &data,
                 int expectedLength, QByteArray &reply, const QString &failText, quint8 &error);

// sendForData with the reply (at most expectedLength bytes of it, when that is above 0)
// copied to the start of the channel's DataBlock, where the command and the script's later
// lines read it; the rest of the block stays as it was.
bool sendForBlock(CommandContext &ctx, const char *protocolName, int expectedLength, const QString &failText);

} // namespace CommandPattern
