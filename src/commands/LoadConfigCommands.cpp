// LOADCONFIG and READ_CONFIG: choose a project, copy its device facts into the channel's
// frame and (LOADCONFIG) send its configuration to the programmer.

#include "commands/CommandPattern.h"
#include "commands/UnitCommands.h"
#include "commands/CommandSupport.h"
#include "commands/UnitCommands.h"
#include "link/BrixDiagnostics.h"
#include "link/BrixInfo.h"
#include "engine/BrixScript.h"
#include "link/ProtocolConstants.h"
#include "engine/ScriptCodes.h"
#include "engine/RecordOps.h"
#include "formats/ConfigImage.h"
#include "formats/PRJReader.h"
#include "jobs/ConfigOverride.h"
#include "jobs/ProjectChecks.h"

#include <QFileInfo>
#include <QtEndian>

#include <algorithm>

namespace {


const QString kLoadFailed = QStringLiteral(
    "Error loading Configuration Data into programmer!\nThis is usually caused by out of date firmware.\n"
    "Please update your Programmer Firmware.");
const QString kExtraFailed = QStringLiteral(
    "Error loading the EXTRA Configuration Data into programmer!\nThis is usually caused by out of date "
    "firmware.\nPlease update your Programmer Firmware.");
const QString kPreviewFailed = QStringLiteral("Failed to get Flash Project Preview from programmer");

// High byte first: page 0x0102 goes out as 01 02.
QByteArray pageBytes(quint16 page)
{
    QByteArray data;
    data.append(char(page >> 8));
    data.append(char(page & 0xFF));
    return data;
}

// Request 4 with a page of the programmer's store; the time-out advice on a time-out.
bool loadPage(CommandContext &ctx, quint16 page)
{
    // The context is rebuilt because ctx.code holds the keyword's script code, while this request
    // needs the wire code. Channel, address and line are carried over.
    CommandContext wire {ctx.engine,  ctx.channel, WireCommand::LoadConfig, ctx.address, ctx.line, ctx.work,
                         ctx.message, ctx.wait};
    quint8 error = 0;
    if (!CommandPattern::sendForAck(wire, "LOAD_CONFIG", pageBytes(page), kLoadFailed, error)) {
        ctx.message += CommandPattern::timeoutAdvice(ctx, error);
        return false;
    }
    ctx.message = QStringLiteral("Loaded specified Configuration data Successfully.");
    return true;
}

// Sends the configuration and, if the image asks for it, a second request with the extra part. The
// extra request goes out only after the first has been acknowledged, and both must succeed.
bool sendImage(CommandContext &ctx, const ConfigImage &image)
{
    PellState &f = ctx.engine.frame(ctx.channel);
    CommandContext wire {ctx.engine,  ctx.channel, WireCommand::LoadConfig, ctx.address, ctx.line, ctx.work,
                         ctx.message, ctx.wait};
    quint8 error = 0;
    if (!CommandPattern::sendForAck(wire, "LOAD_CONFIG", image.loadConfigBytes(), kLoadFailed, error))
        return false;
    ctx.message = QStringLiteral("Loaded specified Configuration data Successfully.");
    if (!image.needsExtraConfig())
        return true;
    CommandContext extra {ctx.engine,  ctx.channel, WireCommand::LoadExtraConfigData, ctx.address, ctx.line, ctx.work,
                          ctx.message, ctx.wait};
    if (!CommandPattern::sendForAck(extra, "LOAD_EXTRA_CONFIG_DATA", image.extraConfigBytes(), kExtraFailed,
                                    error)) {
        // The main configuration is already loaded at this point, so the identification values in
        // the frame are dropped with the failed extra part. A failure of the first request leaves
        // them alone.
        f.Signature = 0;
        f.JTAGReadID = 0;
        return false;
    }
    return true;
}

} // namespace

namespace ProjectConfig {

// Copies what the other commands need to know of the device from the image into the frame. Must
// run before applyBlankCheck, which multiplies by the two alignments set here.
void applyDeviceFacts(PellState &f, const ConfigImage &image)
{
    // A page size of 0 in the image becomes 1, so addresses computed with it count single bytes
    // instead of collapsing to 0.
    f.DeviceFlashAlign = std::max(1, image.flashPageSize());
    f.DeviceEepromAlign = std::max(1, image.eepromPageSize());
    f.FlashStartAddress = int(image.flashStartAddress());
    f.MicroType = QChar(image.microType());
    f.XMEGADataType = image.byte(ConfigImage::DataType);
    // The defaults for every device; only the JTAG branch below departs from them, so the two
    // flags it tests have no effect on other families.
    f.ReadSignature = true;
    f.ReadJTAGID = false;
    if (IsAJTAGDevice(image.microType())) {
        // Written for JTAG devices only. For others the -1 that cmdLoadConfig stored beforehand
        // remains.
        f.SubSetAlgorithm = image.subType();
        if (image.flag(ConfigImage::ExtraUint2, ConfigImage::IGNORE_SIGNATURE))
            f.ReadSignature = false;
        if (image.flag(ConfigImage::ExtraUint2, ConfigImage::READ_DEVICE_ID))
            f.ReadJTAGID = true;
    }
    f.EraseWith00 = image.flag(ConfigImage::ExtraUint2, ConfigImage::ERASE_TO_0x00);
}

// Turns page numbers into byte addresses. The end page is exclusive, hence the - 1: with pages of
// 256 bytes, start 2 and end 4 give 512 to 1023. An end page of 0 gives -1.
void applyBlankCheck(PellState &f, const ConfigImage &image)
{
    f.FlashBlankStart = image.word(ConfigImage::FlashBlankStart) * f.DeviceFlashAlign;
    f.FlashBlankEnd = image.word(ConfigImage::FlashBlankEnd) * f.DeviceFlashAlign - 1;
    f.EepromBlankStart = image.word(ConfigImage::EepromBlankStart) * f.DeviceEepromAlign;
    f.EepromBlankEnd = image.word(ConfigImage::EepromBlankEnd) * f.DeviceEepromAlign - 1;
}

// Fetches the image from a collection or a single project file and sets the device facts from it.
// The overrides are only returned as text; the caller applies them afterwards, so the facts are
// those of the unchanged image.
bool readImage(CommandContext &ctx, const QString &work, const QString &file, QByteArray &image, QString &overrides)
{
    PellState &f = ctx.engine.frame(ctx.channel);
    if (QFileInfo(file).suffix().toUpper() == QLatin1String("BPC")) {
        // In a collection, field 3 names the project inside it, which moves the overrides to field
        // 4. For a single project file they are in field 3.
        const QString project = CommandText::field(work, 3, QLatin1Char('#'));
        ctx.engine.TriggerScriptUsingChangeEvent(ctx.channel, project);
        if (!ProjectChecks::GetConfigFromCollection(file, project, image) || image.size() < ImageSize)
            return false;
        overrides = CommandText::field(work, 4, QLatin1Char('#'));
    } else {
        ctx.engine.TriggerScriptUsingChangeEvent(ctx.channel, QFileInfo(file).fileName());
        // Only a project whose leading blocks check out has a configuration to send.
        TPRJReader project;
        if (!project.LoadFromFile(file, false, false)) {
            ctx.message = project.LastMessage.isEmpty() ? QStringLiteral("Failed to open project file ") + file
                                                        : project.LastMessage;
            return false;
        }
        // Read as little-endian whatever the host's byte order. Only a single project file sets
        // this; a collection leaves the frame's type as it was.
        f.ProgrammerType = int(qFromLittleEndian<quint32>(project.GetHeader().constData()
                                                          + TPRJReader::HeaderProgrammerTypeOffset));
        image = project.GetConfigImage();
        overrides = CommandText::field(work, 3, QLatin1Char('#'));
    }
    applyDeviceFacts(f, ConfigImage(image));
    return true;
}

} // namespace ProjectConfig

// Tries three sources in turn: a page number, a project file on this computer, and a project name
// looked up in the programmer's store. The first and last end in loadPage, the file in sendImage.
bool cmdLoadConfig(CommandContext &ctx)
{
    PellState &f = ctx.engine.frame(ctx.channel);
    const bool readOnly = ctx.code == ScriptCode::READ_CONFIG;
    // Reset before the source is known, because a configuration loaded from the programmer's store
    // brings no image from which the value could be set.
    f.SubSetAlgorithm = -1;
    f.UseForceGoWaitDisconnect = false;
    ctx.engine.WriteLine(QStringLiteral("LOAD_CONFIG"), ctx.channel, true, true);

    const QString word2 = ctx.word(2);
    if (word2.isEmpty()) {
        ctx.message = QStringLiteral("No Configuration Page Address has been passed, for e.g enter LoadConfig 2, "
                                     "to load configuration at page 2.");
        return false;
    }
    // Text that is no number gives 0, which sends the line on to the project forms below; page 0
    // itself therefore cannot be asked for by number.
    const quint16 page = quint16(CommandText::toIntDef(word2, 0));
    if (page != 0) {
        ctx.engine.TriggerScriptUsingChangeEvent(ctx.channel, QStringLiteral("Project at address ") + word2);
        return loadPage(ctx, page);
    }

    QString work = ctx.work;
    QString name = CommandText::field(work, 2, QLatin1Char('#'));
    // PROGPROJECT falls back to the base project when no programming project is set.
    if (name == QLatin1String("BASEPROJECT") || name == QLatin1String("PROGPROJECT")) {
        const QString project = name == QLatin1String("PROGPROJECT") && !f.ProgrammingProject.isEmpty()
                                    ? f.ProgrammingProject
                                    : f.BaseProject;
        // Rebuilt as a line so that the stored project text is split at '#' just like a typed one.
        // Fields after the alias on the original line, overrides among them, are dropped.
        work = QStringLiteral("LOADCONFIG #") + project;
        name = CommandText::field(work, 2, QLatin1Char('#'));
    }

    const QString file = CommandOps::GetFileName(ctx.engine, name);
    if (!file.isEmpty()) {
        QByteArray image;
        QString overrides;
        if (!ProjectConfig::readImage(ctx, work, file, image, overrides))
            return false;
        // The slowest page write the project names sets the least reply time-out of block writes.
        ctx.engine.MinimumWriteTimeout = std::max(ctx.engine.MinimumWriteTimeout,
                                                  ConfigImage(image).pageWriteTimeoutMs(f.DeviceFlashAlign));
        // Must come after readImage, which delivers the text, and before the blank ranges and the
        // sending, so that both use the changed bytes.
        if (!overrides.isEmpty()) {
            if (!ConfigOverride::OverrideConfig(ctx.engine, ctx.channel, image, overrides, ctx.message))
                return false;
        }
        const ConfigImage patched(image);
        ProjectConfig::applyBlankCheck(f, patched);
        // READ_CONFIG ends here: the frame has the device facts and blank ranges, but the image is
        // not sent.
        if (readOnly) {
            ctx.message = QStringLiteral("Read Confog OK");
            return true;
        }
        return sendImage(ctx, patched);
    }

    // Reached only when no file was found. '@' is tested before '$', so a line with both takes its
    // project through the record; a line with neither cannot name a stored project and fails.
    if (work.contains(QLatin1Char('@'))) {
        const QString field = CommandText::field(work, 2, QLatin1Char('@'));
        if (!ctx.engine.records().GetWriteData(ctx.channel, name, field, ctx.message))
            return false;
    } else if (work.contains(QLatin1Char('$'))) {
        name = CommandText::field(work, 2, QLatin1Char('$'));
    } else {
        ctx.message = QStringLiteral("Base Project Not found -  ") + name;
        return false;
    }
    ctx.engine.TriggerScriptUsingChangeEvent(ctx.channel, name);
    // The preview is fetched only while the hint is empty, which spares the request when it is
    // already there.
    if (f.labVersion.hint.isEmpty() && !CommandOps::getPreviewRetry(ctx.engine, ctx.channel, 3)) {
        f.labVersion.hint = kPreviewFailed;
        ctx.message = kPreviewFailed;
        return false;
    }
    // 0 stands for not found, in keeping with the number form above, where page 0 is no address
    // either.
    const quint16 stored = CommandOps::pageOfProject(ctx.engine, ctx.channel, name);
    if (stored == 0) {
        ctx.message = QStringLiteral("Invalid Configuration Page Address or Project Name has been passed..");
        return false;
    }
    return loadPage(ctx, stored);
}
