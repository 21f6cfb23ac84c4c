// The stand-alone programming start: TARGETAUTOPROG, GOIMMEDIATEPROG, TARGETRUN and
// GOAUTOINIT. The command only starts the work; the script follows it with WAIT lines.

#include "commands/CommandPattern.h"
#include "commands/UnitCommands.h"
#include "commands/CommandSupport.h"
#include "commands/UnitCommands.h"
#include "link/ProtocolConstants.h"
#include "engine/ProgrammerOps.h"
#include "engine/RecordOps.h"
#include "link/ProgrammerLink.h"
#include "platform/Clock.h"
#include "platform/UtilsVCL.h"
#include "engine/BrixScript.h"
#include "engine/Keywords.h"
#include "engine/ScriptCodes.h"
#include "formats/ConfigImage.h"
#include "jobs/ConfigOverride.h"
#include "platform/CodePage.h"

#include <algorithm>

namespace {

constexpr int StateWaiting = ProgrammerState::Waiting;
constexpr int StateNimbusMode = ProgrammerState::NimbusMode;
// A floor, not a fixed value: goAutoInit raises a link timeout of 300 to 1000 for its requests and
// leaves one of 2500 as it is.
constexpr int AutoInitMinTimeout = 1000;


const QString kPreviewFailed = QStringLiteral("Failed to get Flash Project Preview from programmer");

// Raises the engine's error report for a failure: head and message.
void reportError(CommandContext &ctx, const QString &head)
{
    // Reads ctx.message, so the message has to be set before this call, as a rule by fail().
    ctx.engine.TriggerScriptMessage(ctx.channel, head + ctx.message);
}

QString protocolHead(int wireCode)
{
    return TBrixComs::GetCommandName(quint8(wireCode)) + QStringLiteral(" Error -");
}

// Returns false so that a caller can set the message and leave in one statement. It raises no
// report; where one is wanted, reportError follows.
bool fail(CommandContext &ctx, const QString &text)
{
    ctx.message = text;
    return false;
}

// Starts the project at a store page and, when the acknowledgement is missing, lets the
// programmer's own state decide whether the start took effect. Both callers pass a page other than
// 0. On success it records the project and may move the script on to a WAIT line.
bool startByPage(CommandContext &ctx, int wireCode, quint16 page, const QString &project)
{
    TBrixScript &engine = ctx.engine;
    PellState &f = engine.frame(ctx.channel);
    QByteArray data;
    // High byte first: page 300 (0x012C) goes out as 0x01, 0x2C.
    data.append(char(page >> 8));
    data.append(char(page & 0xFF));

    ProgrammerLink *link = engine.Link();
    bool started = false;
    if (link) {
        // One request only: a start that is repeated could start the programming twice.
        LinkAttemptsScope once(*link, 1);
        quint8 error = 0;
        started = link->WaitForAck(wireCode, ctx.address, data, error);
        if (!started && error != 0) {
            // The programmer may have taken the request and lost only the answer.
            engine.clock().sleepMs(100);
            if (engine.Coms.Open())
                engine.Coms.StopAllChatter();
            // If the status request fails too, started stays false and the command fails.
            if (engine.programmer().GetSystemStatus(ctx.channel, 1, false)) {
                const int state = f.GetSystemStatus();
                // A programmer that is still waiting or in Nimbus mode has not begun programming;
                // any other state is taken as proof that the request arrived.
                started = state != StateWaiting && state != StateNimbusMode;
            }
        }
    }

    // A missing link ends here as well, since started was never set.
    if (!started)
        return fail(ctx, QStringLiteral("Failed to start Target Autoprogramming!"));
    ctx.message = QStringLiteral("Started Target Autoprogramming.");
    // GO_AUTO_INIT only enters Nimbus mode and programs nothing, so no auto-program record is
    // written for it.
    if (ctx.code != WireCommand::GoAutoInit) {
        engine.records().UpdateAutoProgField(ctx.channel, ctx.code, project);
    }
    if (!Protocol::isBroadcast(ctx.address)) {
        const QStringList &lines = engine.ScriptLines[ctx.channel];
        const int next = engine.CurrentLine[ctx.channel] + 1;
        if (next < lines.size() && CodePage::upperWindows1252(lines.at(next)).startsWith(QLatin1String("WAIT"))) {
            engine.CurrentLine[ctx.channel] = next;
            ctx.wait = true;
        }
    }
    return true;
}

// Enters Nimbus mode with a configuration from a file: apply the overrides, send the extra
// configuration if the image needs it, then GO_AUTO_INIT, and leave the reply in the channel's
// DataBlock. Each failure sets ctx.message and raises the engine's report.
bool goAutoInit(CommandContext &ctx, QByteArray &image, const QString &overrides)
{
    TBrixScript &engine = ctx.engine;
    PellState &f = engine.frame(ctx.channel);
    // Cleared before anything can fail, so that a failed entry does not leave the ids and data of
    // an earlier target behind.
    f.Signature = 0;
    f.JTAGReadID = 0;
    engine.DataBlock[ctx.channel].fill(0);

    if (!overrides.isEmpty()) {
        // Changes the image in place, so it has to run before ConfigImage is built from it.
        if (!ConfigOverride::OverrideConfig(ctx.engine, ctx.channel, image, overrides, ctx.message)) {
            reportError(ctx, QStringLiteral("Override Config Error -"));
            return false;
        }
    }

    ProgrammerLink *link = engine.Link();
    if (!link) {
        fail(ctx, QStringLiteral("Failed to Go Auto Init"));
        reportError(ctx, protocolHead(WireCommand::GoAutoInit));
        return false;
    }
    // Kept so that it can be put back on both ways out after the raise: the failed extra
    // configuration and the end of the GO_AUTO_INIT exchange.
    const int timeout = link->Timeout();
    link->SetTimeout(std::max(timeout, AutoInitMinTimeout));
    quint8 error = 0;
    const ConfigImage config(image);
    if (config.needsExtraConfig()) {
        engine.WriteLine(QStringLiteral("LOAD_EXTRA_CONFIG_DATA"), ctx.channel, true, true);
        if (!link->WaitForAck(WireCommand::LoadExtraConfigData, ctx.address, config.extraConfigBytes(),
                              error)) {
            link->SetTimeout(timeout);
            f.Signature = 0;
            f.JTAGReadID = 0;
            fail(ctx, QStringLiteral("Error loading the EXTRA Configuration Data into programmer!\nThis is usually "
                                     "caused by out of date firmware.\nPlease update your Programmer Firmware."));
            reportError(ctx, QStringLiteral("LOAD_EXTRA_CONFIG_DATA Error -"));
            return false;
        }
    }
    QByteArray reply;
    const bool replied = link->WaitForData(WireCommand::GoAutoInit, ctx.address,
                                           config.loadConfigBytes(), reply, -1, error);
    link->SetTimeout(timeout);
    // The test for an empty reply also makes the access to reply[0] below valid.
    if (!replied || reply.isEmpty()) {
        fail(ctx, QStringLiteral("Failed to Go Auto Init") + CommandPattern::timeoutAdvice(ctx, error));
        reportError(ctx, protocolHead(WireCommand::GoAutoInit));
        return false;
    }
    auto &block = engine.DataBlock[ctx.channel];
    // Copies no more than the block holds; what a shorter reply does not cover keeps the zeros
    // from the fill above.
    std::copy_n(reply.constData(), std::min<qsizetype>(reply.size(), qsizetype(block.size())), block.begin());
    if (quint8(reply[0]) != Protocol::ACK) {
        fail(ctx, QStringLiteral("Failed to put into Programming Mode, no ACK return"));
        reportError(ctx, protocolHead(WireCommand::GoAutoInit));
        return false;
    }
    ctx.message = QStringLiteral("In NMB MODE");
    // Replaces the ACK, so that only reply data is left, from index 1 on: a reply of ACK and a
    // state byte becomes 0 and the state.
    block[0] = 0;
    if (engine.AutoInitDelay >= 1)
        engine.clock().sleepMs(engine.AutoInitDelay);
    return true;
}

} // namespace

// Tries the sources of a project in turn: a page number in word 2, then a project file or
// collection, then a project held in the programmer, whose name is turned into a page. The first
// that fits decides how the start is sent.
bool cmdTargetAutoProg(CommandContext &ctx)
{
    TBrixScript &engine = ctx.engine;
    PellState &f = engine.frame(ctx.channel);
    if (f.GetMUXCount() >= 1)
        engine.programmer().CheckMUXChannel(ctx.channel);
    const bool autoInit = ctx.code == WireCommand::GoAutoInit;
    // TARGETRUN exists only in scripts; on the wire it is a TARGET_AUTOPROG.
    const int wireCode = ctx.code == ScriptCode::TARGETRUN ? WireCommand::TargetAutoProg : ctx.code;
    engine.WriteLine(autoInit ? QStringLiteral("GO_AUTO_INIT START") : QStringLiteral("TARGET_AUTOPROG START"),
                     ctx.channel, true, true);
    // Written on every call, so that a later plain start clears what a TARGETRUN had set.
    f.UseForceGoWaitDisconnect = ctx.code == ScriptCode::TARGETRUN;

    const QString word2 = ctx.word(2);
    if (word2.isEmpty())
        return fail(ctx, QStringLiteral("No Project Page Address has been passed, for e.g enter AutoProg 2, to "
                                        "autoprogram project at page 1."));
    // A '$' marks a project name, so it is not read as a number. 0 stands for "no page given" and
    // leads on to the files and names below.
    const quint16 page = word2.contains(QLatin1Char('$')) ? 0 : quint16(CommandText::toIntDef(word2, 0));
    if (page != 0) {
        engine.TriggerScriptUsingChangeEvent(ctx.channel, QStringLiteral("Project at address ") + word2);
        return startByPage(ctx, wireCode, page, word2);
    }

    // A project file or collection.
    const QString name = CommandText::field(ctx.work, 2, QLatin1Char('#'));
    QString file = CommandOps::GetFileName(engine, name);
    // A name that leads to no file is looked for in the open collection; without a name there is
    // no such fallback.
    if (!name.isEmpty() && file.isEmpty() && !engine.ProjectCollection.isEmpty())
        file = CommandOps::GetFileName(engine, engine.ProjectCollection);
    if (!file.isEmpty()) {
        QByteArray image;
        QString overrides;
        if (!ProjectConfig::readImage(ctx, ctx.work, file, image, overrides)) {
            fail(ctx, QStringLiteral("Error extracting config image from file"));
            reportError(ctx, protocolHead(wireCode));
            return false;
        }
        // GO_AUTO_INIT needs other bytes of the image and returns data, so it has its own
        // exchange; the other codes send autoProgBytes and need only an ACK.
        if (autoInit)
            return goAutoInit(ctx, image, overrides);
        // The same context with the wire code in place of the script code; the two differ for
        // TARGETRUN.
        CommandContext wire{engine, ctx.channel, wireCode, ctx.address, ctx.line, ctx.work, ctx.message, ctx.wait};
        quint8 error = 0;
        if (!CommandPattern::sendForAck(wire, "TARGET_AUTOPROG", ConfigImage(image).autoProgBytes(),
                                        QStringLiteral("Failed to Start Target AutoProg"), error)) {
            reportError(ctx, protocolHead(wireCode));
            return false;
        }
        ctx.message = QStringLiteral("Started Auto-Programming.");
        engine.records().UpdateAutoProgField(ctx.channel, wireCode, name);
        return true;
    }

    // A project held in the programmer.
    QString project;
    // The order of these tests counts: a line that holds both GLOBAL_PROJECT and an '@' is taken
    // as a global project.
    if (ctx.work.contains(QLatin1String("GLOBAL_PROJECT"))) {
        const int n = CommandText::toIntDef(ctx.word(3), 1);
        project = engine.GetGlobalProjectName(ctx.channel, n);
        if (project.isEmpty())
            return fail(ctx, QStringLiteral("Autoprog Global Project is BLANK!"));
    } else if (ctx.work.contains(QLatin1String("PROMPT_PROJECT"))) {
        const QString key = CommandText::field(ctx.line, 2, QLatin1Char('|'));
        project = ValueOfName(engine.GlobalProjectsList, key);
        if (project.isEmpty())
            return fail(ctx, QStringLiteral("Autoprog Prompt Project is BLANK!"));
    } else if (ctx.work.contains(QLatin1Char('@'))) {
        const QString field = CommandText::field(ctx.work, 2, QLatin1Char('@'));
        // Gets ctx.message to fill in itself, hence the plain false. A field that is read but
        // empty is a failure of its own below.
        if (!engine.records().GetWriteData(ctx.channel, project, field, ctx.message))
            return false;
        if (project.isEmpty())
            return fail(ctx, QStringLiteral("Autoprog field is BLANK!, failed to get data from db"));
    } else {
        project = CommandText::field(ctx.work, 2, QLatin1Char('$'));
    }
    engine.TriggerScriptUsingChangeEvent(ctx.channel, project);
    f.SetAutoProgramProject(project);
    if (f.StartTestSection >= 0) {
        engine.records().UpdateCurentTestComment(ctx.channel, f.GetAutoProgramProject());
    }
    // The preview is fetched only while the hint is empty. A failure ends the command here, before
    // the project is looked up.
    if (f.labVersion.hint.isEmpty() && !CommandOps::getPreviewRetry(engine, ctx.channel, 3)) {
        f.labVersion.hint = kPreviewFailed;
        return fail(ctx, kPreviewFailed);
    }
    const quint16 stored = CommandOps::pageOfProject(engine, ctx.channel, project);
    // 0 means that the store has no such project; stopping here keeps page 0 from being sent.
    if (stored == 0)
        return fail(ctx, QStringLiteral("The Project '") + project
                             + QStringLiteral("' cannot be found in the Programmer On-Board Memory Store."));
    return startByPage(ctx, wireCode, stored, project);
}
