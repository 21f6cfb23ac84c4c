/*
 * Recovery is expressed here as ordinary script lines, which are built as a list and spliced into
 * a channel's script. A caller takes a list from programmingMode or nimbusMode and hands it to
 * insertAfterCurrentLine; none of the steps is carried out here.
 */
#include "commands/RecoveryLines.h"

#include "engine/BrixScript.h"
#include "engine/ProgrammerOps.h"

namespace RecoveryLines {

QStringList programmingMode(const TBrixScript &engine, int channel, const QString &entryLine)
{
    const QString waitNimbus = QStringLiteral("Wait State=NIMBUS_MODE");
    return {engine.programmer().GetLoadConfigCommand(channel),
            QStringLiteral("GoNimbusMode"),
            QStringLiteral("TargetOn"),
            waitNimbus,
            QStringLiteral("TimeReset"),
            QStringLiteral("NMBPreProgramingMode"),
            waitNimbus,
            entryLine,
            waitNimbus};
}

QStringList nimbusMode(const TBrixScript &engine, int channel)
{
    if (engine.programmer().CanUseAutoInit(channel))
        return {engine.programmer().GetLoadConfigCommand(channel), QStringLiteral("Wait State=NIMBUS_MODE"),
                QStringLiteral("ReadDiagnostics")};
    return programmingMode(engine, channel, QStringLiteral("NMBISPInit"));
}

void insertAfterCurrentLine(TBrixScript &engine, int channel, const QStringList &lines)
{
    QStringList &script = engine.ScriptLines[channel];
    int at = qBound(0, engine.CurrentLine[channel] + 1, int(script.size()));
    for (const QString &line : lines)
        script.insert(at++, line);
}

} // namespace RecoveryLines
