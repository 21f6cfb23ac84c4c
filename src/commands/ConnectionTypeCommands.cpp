// CONNECTIONTYPE and DISCONNECTIONTYPE: a script names how its unit is connected, and the
// commands expand into the script lines that do it. The lines are inserted into the
// channel's script, so they run (and are logged) like any other line, and a failing one
// fails the unit as a script line would.

#include "commands/OperatorTextCommands.h"

#include "engine/CommandTable.h"
#include "link/ConnectionTypes.h"
#include "engine/BrixScript.h"
#include "engine/GlobalOptions.h"
#include "platform/UtilsVCL.h"
#include "platform/CodePage.h"

#include <initializer_list>

namespace {

// What chooseType hands back. The line travels with the type because cmdConnectionType reads its
// wait status and flush option from the same text.
struct ChosenType
{
    int type = ctNone;
    QString line; // the line the type was read from: the working line or the global method
};

bool anyOf(int type, std::initializer_list<int> types)
{
    for (int t : types)
        if (t == type)
            return true;
    return false;
}

// The type is the second blank-separated word. The working line is upper-cased already, but the
// global method comes as configured, so the word is upper-cased here for both.
int typeOfLine(const QString &line)
{
    return StringToConnectionType(CodePage::upperWindows1252(gGetWord(line, 2, QStringLiteral(" ")).trimmed()));
}

// The type of the line; a globally defined type is resolved through the configuration's
// connection method and shows its note. False when the note line fails.
bool chooseType(CommandContext &ctx, const QString &notesKey, ChosenType &chosen)
{
    // A type named directly by the script ends here, without a note.
    chosen.line = ctx.work;
    chosen.type = typeOfLine(chosen.line);
    if (chosen.type != ctGlobalDefined)
        return true;
    // The type and the line are replaced together, so that options after a # are also taken from
    // the global method. The lookup happens once: a global method that again names the global type
    // is not followed further.
    chosen.line = ctx.engine.GlobalConnectionMethod;
    chosen.type = typeOfLine(chosen.line);
    // The key is the notes prefix followed by the number of the resolved type, so each type can
    // have its own note. An empty note counts as none and is no failure.
    const QString note = ctx.engine.ReadGlobalString(GlobalOptions::ConnectionSection,
                                                     notesKey + QString::number(chosen.type), QString());
    if (note.isEmpty())
        return true;
    return ctx.engine.ProcessLine(ctx.channel, QStringLiteral("SetDisplayNote #") + note, ctx.message, ctx.wait);
}

// Builds the script lines for a resolved type in the order they must run: sense voltage, remote
// record, target connection, script timer, database record, and last whether the script may go on
// to wait for disconnection. Nothing is executed here; cmdConnectionType inserts the result.
QStringList connectionLines(int t, const QString &waitStatus, bool flush)
{
    QStringList out;
    if (t == ctAuto)
        out << QStringLiteral(";Read Target Connection/Disconnection Voltages")
            << QStringLiteral("ReadTargetSenseVoltage YES");
    else
        out << QStringLiteral("ReadTargetSenseVoltage NO");

    // The flush has to come before the wait, or it would also abort the record being waited for.
    // With a wait status of READY it becomes FlushDB #Status#READY#AUTO_ABORTED, which cmdFlushDb
    // reads as column, old value and new value.
    if (anyOf(t, {ctRemoteApp, ctRemoteAppAuto, ctRemoteAppDebug})) {
        out << QStringLiteral(";Wait for Remote Application to insert record into db");
        if (flush)
            out << QStringLiteral(";Flush any existing records")
                << QStringLiteral("FlushDB #Status#") + waitStatus + QStringLiteral("#AUTO_ABORTED");
        out << QStringLiteral("Wait NewRecord @Status=") + waitStatus
            << QStringLiteral(";Immediately update the status so that the record is not used again by another channel")
            << QStringLiteral("SETDB @Status=READ");
    }

    // ctRemoteAppAuto passes through both stages: the block above has it wait for a record, and
    // here it waits for the target as ctAuto does. Types without a case add no connection lines.
    switch (t) {
    case ctAuto:
    case ctRemoteAppAuto:
        out << QStringLiteral("LoadConfig #BASEPROJECT") << QStringLiteral(";Wait for target Connect")
            << QStringLiteral("ManualConnect OFF") << QStringLiteral("TargetSense")
            << QStringLiteral("Wait State=CONNECTED");
        break;
    case ctButton:
        out << QStringLiteral("LoadConfig #BASEPROJECT")
            << QStringLiteral(";Wait for Manual target Connect, i.e User Click's Connect Button from Corvane")
            << QStringLiteral("ManualConnect") << QStringLiteral(";Do Target Sense so correct Icon is displayed")
            << QStringLiteral("TargetSense") << QStringLiteral("Wait State=CONNECTED");
        break;
    case ctJigSwitch:
    case ctMomentary:
        out << QStringLiteral("Wait State=CONNECTED");
        break;
    case ctTestButton:
        out << QStringLiteral("ManualConnect") << QStringLiteral("Wait ConnectionState ") + QString::number(csAbort);
        break;
    case ctRemoteApp:
    case ctRemoteAppDebug:
        out << QStringLiteral("ManualConnect OFF");
        break;
    default:
        break;
    }

    // The timer line follows the waits above, so the time spent waiting for a record or a target
    // falls before it.
    out << QString() << QStringLiteral(";Now start Script timer") << QStringLiteral("StartScriptTimer") << QString();
    // The remote types are left out because they work on the record they waited for; a new one
    // would separate the unit from it. This list and the next one differ: ctRemoteAppAuto creates
    // no record here, yet gets CanGoWaitDisconnect YES below.
    if (!anyOf(t, {ctRemoteApp, ctRemoteAppAuto, ctNone, ctManualDisconnectOnError, ctInsertScript, ctRemoteAppDebug}))
        out << QStringLiteral(";Create a new record in DB for this programming cycle") << QStringLiteral("GetUniqueId")
            << QString();
    out << (anyOf(t, {ctRemoteApp, ctNone, ctRemoteAppDebug}) ? QStringLiteral("CanGoWaitDisconnect NO")
                                                               : QStringLiteral("CanGoWaitDisconnect YES"));
    return out;
}

// Inserts the lines as a block in their given order; advancing the position after each one keeps
// them from ending up reversed.
void insertAt(QStringList &lines, int at, const QStringList &inserted)
{
    // A position outside the list is moved to its nearest end: with 3 lines, position 7 becomes 3
    // and the block is appended.
    at = qBound(0, at, int(lines.size()));
    for (const QString &l : inserted)
        lines.insert(at++, l);
}

} // namespace

// Resolves the type, records it in the channel's frame and puts the expansion behind the current
// line. The command's own line stays in the script.
bool cmdConnectionType(CommandContext &ctx)
{
    ChosenType chosen;
    if (!chooseType(ctx, GlobalOptions::ConnectionNotesKey, chosen))
        return false;
    // The frame gets the resolved type, so a globally defined connection is stored as the type it
    // stands for.
    ctx.engine.frame(ctx.channel).ConnectionType = chosen.type;
    // Both options are split off at the # signs: a line ending in #READY#FLUSH gives the status
    // READY and turns flushing on. The comparison ignores case because the global method may be
    // written in any case.
    const QString waitStatus = gGetWord(chosen.line, 2, QStringLiteral("#")).trimmed();
    const bool flush
        = gGetWord(chosen.line, 3, QStringLiteral("#")).trimmed().compare(QLatin1String("Flush"), Qt::CaseInsensitive)
          == 0;
    // One past the current line, so the expansion is what follows this command. On the last line
    // the position equals the list's size and the block is appended.
    insertAt(ctx.engine.ScriptLines[ctx.channel], ctx.engine.CurrentLine[ctx.channel] + 1,
             connectionLines(chosen.type, waitStatus, flush));
    return true;
}

// Unlike cmdConnectionType, this replaces the command's own line and puts the expansion in front
// of it.
bool cmdDisconnectionType(CommandContext &ctx)
{
    ChosenType chosen;
    if (!chooseType(ctx, GlobalOptions::DisconnectionNotesKey, chosen))
        return false;
    const int at = ctx.engine.CurrentLine[ctx.channel];
    QStringList &lines = ctx.engine.ScriptLines[ctx.channel];
    // Stays empty except for the remote types, so the command's own line is normally blanked.
    QString ownLine;
    QStringList inserted;
    switch (chosen.type) {
    case ctAuto:
    case ctRemoteAppAuto:
        // Each list in this switch starts with a comment line. That entry takes the index of the
        // line now being run, so a first entry that has work to do could be passed over.
        inserted = {QStringLiteral(";Wait for target to be removed"),
                    QStringLiteral("ResetBrix"),
                    QStringLiteral("Wait STATE=WAITING"),
                    QStringLiteral(";Reload the base project to ensure correct disconnection options"),
                    QStringLiteral("LoadConfig #BASEPROJECT"),
                    QStringLiteral("TargetSense"),
                    QStringLiteral("GetSystemStatus"),
                    QStringLiteral("GoWaitDisconnect"),
                    QStringLiteral("Wait STATE=WAITDISCONNECTION")};
        break;
    case ctRemoteApp:
    case ctRemoteAppDebug:
        ownLine = QStringLiteral(";Comment out this one");
        break;
    case ctButton:
        inserted
            = {QStringLiteral(";Wait for user to click the Connected Button, to tell Corvane target has been removed"),
               QStringLiteral("ManualConnect"), QStringLiteral("GoWaitDisconnect"),
               QStringLiteral("Wait STATE=WAITDISCONNECTION")};
        break;
    case ctJigSwitch:
    case ctMomentary:
    case ctTestButton:
        inserted
            = {QStringLiteral(";Wait for user to click the Connected Button, to tell Corvane target has been removed"),
               QStringLiteral("GoWaitDisconnect"), QStringLiteral("Wait STATE=WAITDISCONNECTION")};
        break;
    case ctDisconnect:
        inserted
            = {QStringLiteral(";Call all disconnection code"), QStringLiteral("GoWaitDisconnect"), QStringLiteral(";")};
        break;
    default:
        // Types without a disconnection sequence succeed and leave the script as it was.
        ctx.wait = false;
        return true;
    }
    // Indexing a QStringList out of range is undefined, so the position is checked before the line
    // is replaced.
    if (at >= 0 && at < lines.size()) {
        // The own line is overwritten before the insertion moves it down. Otherwise the script
        // would meet the command again behind its expansion and expand it once more. With ctAuto
        // at index 5, the nine lines take 5 to 13 and the blank line moves to 14.
        lines[at] = ownLine;
        insertAt(lines, at, inserted);
    }
    // The note line in chooseType was given this same flag, so whatever it left there is cleared;
    // the waiting is done by the inserted Wait lines.
    ctx.wait = false;
    return true;
}
