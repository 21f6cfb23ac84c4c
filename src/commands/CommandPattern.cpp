/*
 * Carries out the exchange that programmer commands have in common: write the protocol name to the
 * trace, send one request through the engine's link, and on failure put the caller's text in the
 * message. sendForAck does this for a plain acknowledge and sendForData for a reply with data;
 * both hand the error byte back, so a caller can pass it to timeoutAdvice. sendForBlock builds on
 * sendForData, keeps the error to itself and stores the reply in the channel's DataBlock.
 */
#include "commands/CommandPattern.h"

#include "engine/BrixScript.h"
#include "link/BrixComs.h"
#include "link/ProgrammerLink.h"

#include <algorithm>

namespace CommandPattern {

QString timeoutAdvice(const CommandContext &ctx, quint8 error)
{
    if (error != TBrixComs::CommsTimeout)
        return QString();
    const int timeout = ctx.engine.Link() ? ctx.engine.Link()->Timeout() : 0;
    return QStringLiteral("\nCommunications Timeout Error, Timeout is set to be ") + QString::number(timeout)
           + QStringLiteral("ms.\nTry increasing the Communications Timeout");
}

bool sendForAck(CommandContext &ctx, const char *protocolName, const QByteArray &data,
                const QString &failText, quint8 &error)
{
    ctx.engine.WriteLine(QLatin1String(protocolName), ctx.channel, true, true);
    ProgrammerLink *link = ctx.engine.Link();
    // A missing link fails with the same text as a failed request; only the warning in the log
    // tells them apart.
    if (!link || !link->WaitForAck(ctx.code, ctx.address, data, error)) {
        if (!link)
            qCWarning(lcScript) << "no programmer link for" << protocolName;
        ctx.message = failText;
        return false;
    }
    return true;
}

bool sendForData(CommandContext &ctx, const char *protocolName, const QByteArray &data,
                 int expectedLength, QByteArray &reply, const QString &failText, quint8 &error)
{
    ctx.engine.WriteLine(QLatin1String(protocolName), ctx.channel, true, true);
    ProgrammerLink *link = ctx.engine.Link();
    if (!link || !link->WaitForData(ctx.code, ctx.address, data, reply, expectedLength, error)) {
        if (!link)
            qCWarning(lcScript) << "no programmer link for" << protocolName;
        ctx.message = failText;
        return false;
    }
    return true;
}

bool sendForBlock(CommandContext &ctx, const char *protocolName, int expectedLength, const QString &failText)
{
    QByteArray reply;
    quint8 error = 0;
    if (!sendForData(ctx, protocolName, QByteArray(), expectedLength, reply, failText, error))
        return false;
    auto &block = ctx.engine.DataBlock[ctx.channel];
    // Bounded by the reply, the block and the expected length. With 32 expected, a reply of 40
    // bytes is cut to 32, and one of 20 is copied as 20 and still succeeds.
    qsizetype n = std::min<qsizetype>(reply.size(), qsizetype(block.size()));
    if (expectedLength > 0)
        n = std::min<qsizetype>(n, expectedLength);
    std::copy_n(reply.constData(), n, block.begin());
    return true;
}

} // namespace CommandPattern
