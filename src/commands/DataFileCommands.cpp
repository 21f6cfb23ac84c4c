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

// Copies source over destination; a reader never sees a half-written destination. False
// with the system's reason, naming the file it concerns.
bool replaceWithCopy(const QString &source, const QString &destination, QString &reason)
{
    // The source is opened first, so an unreadable source ends the copy before the destination is
    // touched.
    QFile in(source);
    if (!in.open(QIODevice::ReadOnly)) {
        reason = QStringLiteral("Cannot read %1: %2").arg(source, in.errorString());
        return false;
    }
    AtomicFile out(destination);
    // Carries the state of the output side: a failed open skips the loop, and a failed write ends
    // it. Both then reach the common write error at the end.
    bool copied = out.open();
    char chunk[64 * 1024];
    while (copied) {
        const qint64 n = in.read(chunk, sizeof chunk);
        // A read error must leave before the commit, or a shortened copy would replace the
        // destination. A file of 150000 bytes is read as 65536, 65536 and 18928, and the following
        // 0 marks its end.
        if (n < 0) {
            reason = QStringLiteral("Cannot read %1: %2").arg(source, in.errorString());
            return false;
        }
        if (n == 0)
            break;
        copied = out.write(chunk, n);
    }
    if (copied && out.commit())
        return true;
    reason = QStringLiteral("Cannot write %1: %2").arg(destination, out.errorString());
    return false;
}

// A file name of the line: the NVR names stand for the unit's temporary files; any other
// name keeps the case it was written in.
QString lineFileName(CommandContext &ctx, int hashField)
{
    // The expansion is given the upper-cased name. If it comes back unchanged it was no NVR name,
    // and the same field is read again from the line as written.
    const QString upper = CommandText::field(ctx.work, hashField, QLatin1Char('#'));
    const QString expanded = ProgrammingData::of(ctx.engine).ExpandNVRFileName(ctx.channel, upper);
    return expanded != upper ? expanded : CommandText::field(ctx.line, hashField, QLatin1Char('#'));
}

} // namespace

bool cmdPutReadBuffer(CommandContext &ctx)
{
    const QString word = ctx.word(2);
    // A word that is no number becomes -1, which the check below lets through to TransferReadData.
    // Other values must lie within the block: with a size of 256, 255 is accepted while 256 and -2
    // are refused.
    const int index = CommandText::toIntDef(word, -1);
    if (index < -1 || index >= ctx.engine.DataBlockSize) {
        ctx.message = QStringLiteral("Invalid data buffer index ") + word;
        return false;
    }
    const QString reference = gGetWord(ctx.work, 2, QStringLiteral("@"));
    return ctx.records().TransferReadData(ctx.channel, index, reference, QString(), ctx.message);
}

// Both names are resolved before anything is copied. An empty path means the source was not found
// or the destination was refused, and each case has its own reason; replaceWithCopy supplies the
// reason for a failure during the copy.
bool cmdDuplicateFile(CommandContext &ctx)
{
    const QString sourceName = lineFileName(ctx, 2);
    const QString source = CommandOps::GetFileName(ctx.engine, sourceName);
    const QString named = lineFileName(ctx, 3);
    const QString destination = CommandOps::outputFileName(ctx.engine, named);
    QString reason;
    if (source.isEmpty())
        reason = QStringLiteral("File ") + QuotedStr(sourceName) + QStringLiteral(" - not found");
    else if (destination.isEmpty())
        reason = QuotedStr(named) + QStringLiteral(" lies outside the script folder");
    else if (replaceWithCopy(source, destination, reason))
        return true;
    // An unresolved destination has no path to show, so the message falls back to the name from
    // the line.
    ctx.message = QStringLiteral("Error copying  file to ") + (destination.isEmpty() ? named : destination)
                  + QLatin1Char('\n') + reason;
    return false;
}

bool cmdCheckFileExists(CommandContext &ctx)
{
    // Skips the 15 letters of the keyword and one separator and takes all the rest, so a file name
    // containing blanks stays whole.
    QString name = ctx.work.mid(int(qstrlen("CHECKFILEEXISTS")) + 1).trimmed();
    if (name.contains(QLatin1Char('@'))) {
        // The text behind the @ is a record reference. GetWriteData replaces the name with the
        // value it fetches, so the lookup and the error text below use that value.
        const QString reference = gGetWord(name, 2, QStringLiteral("@")).trimmed();
        if (!ctx.records().GetWriteData(ctx.channel, name, reference, ctx.message))
            return false;
    }
    if (!CommandOps::GetFileName(ctx.engine, name).isEmpty())
        return true;
    ctx.message = QStringLiteral("File ") + QuotedStr(name) + QStringLiteral(" - not found");
    return false;
}
