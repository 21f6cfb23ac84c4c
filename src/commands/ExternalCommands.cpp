// Outside programs and ports. A program runs from an argument list, never through a
// shell: a value read from the record is always one argument and cannot add a command.

#include "commands/ExternalCommands.h"

#include "commands/CommandSupport.h"
#include "engine/BrixScript.h"
#include "engine/CommandTable.h"
#include "engine/FailurePath.h"
#include "engine/PellState.h"
#include "engine/ProgrammerOps.h"
#include "engine/RecordOps.h"
#include "platform/Clock.h"
#include "platform/CommandRunner.h"
#include "platform/Paths.h"
#include "platform/UsbPortCheck.h"
#include "platform/UtilsVCL.h"
#include "records/RecordStore.h"

#include <QFileInfo>

namespace {

const QChar kHash = QLatin1Char('#');
const QString kBlank = QStringLiteral(" ");

// The program word that stands for "run the program named by the first argument".
const QString kInterpreterWord = QStringLiteral("CMD.EXE");
constexpr int kDefaultTimeoutSeconds = 20;

constexpr int kDefaultPortTimeoutMs = 10000;
constexpr int kPortReopenPauseMs = 100;

// The maker's USB serial device.
constexpr int kVantoraVendorId = 0x10C4;
constexpr int kVantoraProductId = 0x84D7;

// Node addresses on the bus.
constexpr int kHighestNode = 31;

namespace Text {
const QString MissingExe = QStringLiteral("Error - failed to find custom exe ");
const QString Running = QStringLiteral("Running Console Application");
const QString NoProgramWord = QStringLiteral("Error - no program named after CMD.EXE");
const QString ProgramFromRecord = QStringLiteral("Error - the program after CMD.EXE cannot come from the record");
const QString NoComPort = QStringLiteral("Error - No COM Port specified.");
const QString PortTimeout = QStringLiteral("ERROR - Timeout waiting for COM");
const QString NoValidComPort = QStringLiteral("No valid COM port specified");
const QString IsUsbDriver = QStringLiteral("COM port is using the Vantora USB driver - ");
const QString NotUsbDriver = QStringLiteral("COM port is not using the Vantora USB driver.\n");
const QString InvalidAddress = QStringLiteral("Invalid Override Addresss entered.");
} // namespace Text

// The blank-separated words of a parameter, up to the first empty one.
QStringList wordsOf(const QString &text)
{
    QStringList words;
    for (int i = 1;; ++i) {
        const QString word = gGetWord(text, i, kBlank);
        if (word.isEmpty())
            return words;
        words << word;
    }
}

// Each word one argument; a word with "@" is replaced by the value of the record field
// named after the "@", whatever that value holds.
bool argumentsOf(CommandContext &ctx, const QStringList &words, QStringList &arguments)
{
    for (const QString &word : words) {
        const qsizetype at = word.indexOf(QLatin1Char('@'));
        if (at < 0) {
            arguments << word;
            continue;
        }
        QString value;
        if (!ctx.records().GetWriteData(ctx.channel, value, word.mid(at + 1).trimmed(), ctx.message))
            return false;
        arguments << value;
    }
    return true;
}

bool exitCodeResult(CommandContext &ctx, int code, const QString &failText)
{
    if (code == 0)
        return true;
    ctx.message = failText + QStringLiteral(" (Error Code:") + QString::number(code) + QLatin1Char(')');
    return false;
}

} // namespace

bool cmdRunExe(CommandContext &ctx)
{
    TBrixScript &engine = ctx.engine;
    QString program = CommandText::field(ctx.work, 2, kHash);
    const QString failText = CommandText::field(ctx.line, 3, kHash);
    bool isNumber = false;
    int seconds = CommandText::field(ctx.work, 4, kHash).toInt(&isNumber);
    if (!isNumber)
        seconds = kDefaultTimeoutSeconds;
    // Field 5 ("HIDE") chose whether the program got a window; no program gets one here.
    QStringList words = wordsOf(CommandText::field(ctx.line, 6, kHash));
    const QString outputReference = CommandText::field(ctx.line, 7, kHash);

    QString folder;
    if (program == kInterpreterWord) {
        // The first word names the program, found on the PATH; it runs in the script folder.
        if (words.isEmpty()) {
            ctx.message = Text::NoProgramWord;
            return false;
        }
        if (words.first().contains(QLatin1Char('@'))) {
            ctx.message = Text::ProgramFromRecord;
            return false;
        }
        program = words.takeFirst();
        folder = engine.ScriptPath;
    } else {
        const QString found = CommandOps::GetFileName(engine, program);
        if (found.isEmpty()) {
            ctx.message = Text::MissingExe + Paths::resolveIn(engine.ScriptPath, program);
            return false;
        }
        program = QFileInfo(found).absoluteFilePath();
        folder = QFileInfo(program).absolutePath();
    }

    engine.frame(ctx.channel).SetCurrentStatusCaption(Text::Running);
    Clock::pumpEvents();

    QStringList arguments;
    if (!argumentsOf(ctx, words, arguments))
        return false;

    QString output;
    // The operator's Abort marks the channel from inside the program's wait, and Exit,
    // Shutdown, Clear Errors and a signal leave their request there: the program is stopped at
    // the next poll, as its time-out would stop it, and the unit ends ABORTED.
    const PellState &f = engine.frame(ctx.channel);
    const int code = GetDosOutput(program, arguments, output, qint64(seconds) * 1000, folder, [&f, &engine] {
        return f.Aborted || engine.CloseRequested || (engine.ProgramStopWanted && engine.ProgramStopWanted());
    });
    if (code == CommandRunner::Stopped) {
        ctx.failure().AbortChannel(ctx.channel);
        return true;
    }
    if (outputReference.isEmpty()) {
        if (code == CommandRunner::StillActive) {
            ctx.message = CommandRunner::TimedOutText;
            return false;
        }
        return exitCodeResult(ctx, code, failText);
    }
    if (code == 0) {
        QString table, field;
        RecordText::splitReference(outputReference, table, field);
        bool unused = false;
        return ctx.records().DBData(false, ctx.channel, table, field, output, unused, ctx.message);
    }
    return exitCodeResult(ctx, code, failText + QLatin1Char('\n') + output);
}

bool cmdSetComPort(CommandContext &ctx)
{
    int com = 0;
    if (!CommandText::toInt(gGetWord(ctx.line, 2, kBlank).trimmed(), com)) {
        ctx.message = Text::NoComPort;
        return false;
    }
    const int timeoutMs = CommandText::toIntDef(gGetWord(ctx.line, 3, kBlank).trimmed(), kDefaultPortTimeoutMs);
    bool hasDeadline = false;
    qint64 deadline = gGetWord(ctx.line, 4, kBlank).trimmed().toLongLong(&hasDeadline);
    hasDeadline = hasDeadline && deadline >= 0;

    TBrixComs &coms = ctx.engine.Coms;
    ClockSource &clock = ctx.engine.clock();
    if (coms.Open()) {
        try {
            coms.setOpen(false);
        } catch (const ComPortError &e) {
            qCWarning(lcScript).noquote() << "closing the port failed:" << e.message();
        }
        clock.sleepMs(kPortReopenPauseMs);
    }
    // The command names a COM port: its [Ports] mapping decides the device from now on.
    coms.setDevicePath(QString());
    coms.setComNumber(com);
    try {
        coms.setOpen(true);
        coms.StopAllChatter();
        ctx.engine.programmer().PortOpen = true;
        ctx.wait = false;
        return true;
    } catch (const ComPortError &e) {
        qCInfo(lcScript).noquote() << "channel" << ctx.channel << "waiting for COM" << com << "-" << e.message();
    }

    const qint64 now = clock.nowMs();
    if (!hasDeadline) {
        deadline = now + timeoutMs;
        CommandOps::replaceCurrentLine(ctx, QStringLiteral("SetComPort %1 %2 %3").arg(com).arg(timeoutMs).arg(deadline));
    } else if (now > deadline) {
        ctx.message = Text::PortTimeout + QString::number(com);
        return false;
    }
    const QString waiting = QStringLiteral("Waiting for COM") + QString::number(com)
                            + QStringLiteral(" to be connected in ") + QString::number((deadline - now) / 1000)
                            + QStringLiteral(" s");
    ctx.message = waiting;
    ctx.engine.frame(ctx.channel).SetCurrentStatusCaption(waiting);
    ctx.wait = true;
    return true;
}

bool cmdCheckComPortIsVantoraUsbDriver(CommandContext &ctx)
{
    int com = 0;
    if (!CommandText::toInt(ctx.word(2), com)) {
        ctx.message = Text::NoValidComPort;
        return false;
    }
    QString device;
    if (CheckComPortPID_VID(com, kVantoraVendorId, kVantoraProductId, device)) {
        ctx.message = Text::IsUsbDriver + device;
        return true;
    }
    ctx.message = Text::NotUsbDriver + device;
    return false;
}

bool cmdSetChannelName(CommandContext &ctx)
{
    ctx.engine.frame(ctx.channel).SetMachineName(CommandText::field(ctx.line, 2, kHash));
    return true;
}

bool cmdOverrideAddress(CommandContext &ctx)
{
    int node = -1;
    // A number outside the bus's node range would reach no programmer at all.
    if (!CommandText::toInt(ctx.word(2), node) || node < 0 || node > kHighestNode) {
        ctx.message = Text::InvalidAddress;
        return false;
    }
    PellState &f = ctx.engine.frame(ctx.channel);
    // A second override in the same cycle keeps the address from before the first.
    if (f.RevertAddressNode == -1)
        f.RevertAddressNode = f.GetAddressNode();
    f.SetAddressNode(node);
    return true;
}
