// The data block into the record, and the script's data files: copied and required.

#include "commands/MemoryCommands.h"
#include "platform/AtomicFile.h"

#include "commands/CommandSupport.h"
#include "engine/BrixScript.h"
#include "engine/CommandTable.h"
#include "engine/RecordOps.h"
#include "platform/UtilsVCL.h"
#include "jobs/ProgrammingData.h"

#include <QFile>

namespace {

// Copies source over destination; a reader never sees a half-written destination.
bool replaceWithCopy(const QString &source, const QString &destination)
{
    QFile in(source);
    if (!in.open(QIODevice::ReadOnly))
        return false;
    AtomicFile out(destination);
    if (!out.open())
        return false;
    char chunk[64 * 1024];
    for (;;) {
        const qint64 n = in.read(chunk, sizeof chunk);
        if (n < 0)
            return false;
        if (n == 0)
            break;
        if (!out.write(chunk, n))
            return false;
    }
    return out.commit();
}

// A file name of the line: the NVR names stand for the unit's temporary files; any other
// name keeps the case it was written in.
QString lineFileName(CommandContext &ctx, int hashField)
{
    const QString upper = CommandText::field(ctx.work, hashField, QLatin1Char('#'));
    const QString expanded = ProgrammingData::of(ctx.engine).ExpandNVRFileName(ctx.channel, upper);
    return expanded != upper ? expanded : CommandText::field(ctx.line, hashField, QLatin1Char('#'));
}

} // namespace

bool cmdPutReadBuffer(CommandContext &ctx)
{
    const QString word = ctx.word(2);
    const int index = CommandText::toIntDef(word, -1);
    if (index < -1 || index >= ctx.engine.DataBlockSize) {
        ctx.message = QStringLiteral("Invalid data buffer index ") + word;
        return false;
    }
    const QString reference = gGetWord(ctx.work, 2, QStringLiteral("@"));
    return ctx.records().TransferReadData(ctx.channel, index, reference, QString(), ctx.message);
}

bool cmdDuplicateFile(CommandContext &ctx)
{
    const QString source = CommandOps::GetFileName(ctx.engine, lineFileName(ctx, 2));
    const QString named = lineFileName(ctx, 3);
    const QString destination = CommandOps::outputFileName(ctx.engine, named);
    if (source.isEmpty() || destination.isEmpty() || !replaceWithCopy(source, destination)) {
        ctx.message = QStringLiteral("Error copying  file to ") + (destination.isEmpty() ? named : destination);
        return false;
    }
    return true;
}

bool cmdCheckFileExists(CommandContext &ctx)
{
    QString name = ctx.work.mid(int(qstrlen("CHECKFILEEXISTS")) + 1).trimmed();
    if (name.contains(QLatin1Char('@'))) {
        const QString reference = gGetWord(name, 2, QStringLiteral("@")).trimmed();
        if (!ctx.records().GetWriteData(ctx.channel, name, reference, ctx.message))
            return false;
    }
    if (!CommandOps::GetFileName(ctx.engine, name).isEmpty())
        return true;
    ctx.message = QStringLiteral("File ") + QuotedStr(name) + QStringLiteral(" - not found");
    return false;
}
