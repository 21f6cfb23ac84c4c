// What a programmer tells about itself: its identity record and firmware version as
// information lines, and the programmer report that saves them as RTF.

#include "engine/ProgrammerOps.h"
#include "platform/AtomicFile.h"
#include "platform/FileVersion.h"

#include "engine/BrixScript.h"
#include "engine/RecordOps.h"
#include "platform/KWMessageDlg.h"
#include "platform/RtfWriter.h"
#include "platform/UtilsVCL.h"

#include <QDir>
#include <QFileInfo>
#include <QFont>
#include <QTextCursor>
#include <QTextDocument>

#include <span>

namespace {

// Turns a programmer's identity record and firmware version into "name=value" lines, and prints
// those lines as an RTF report. GetProgInfo gathers the lines from the channel's data block and
// frame, so the record read and the version request must both succeed before any line is built.
// GetProgReport starts from that list, takes the serial number out of it for the proposed file
// name, asks for a file and writes the document. The two small parsers split a line at its first
// "=", and the report builder relies on them to tell headings, blank lines and values apart.
const QString kErasedSerial = QStringLiteral(
    "Programmer Configuration Data is invalid (Serial number has been erased). Please contact Vantora.");

// A line as the rich-edit control's line list adds it: plain, in the document's own font.
void addLine(QTextDocument &document, const QString &text)
{
    // The empty format keeps the bold of a preceding heading from carrying over into this line.
    NewEntryCursor(&document, -1).insertText(text, QTextCharFormat());
}

void buildReport(QTextDocument &document, const QStringList &list, const QString &createdOn)
{
    // A fixed-pitch font is needed for the padding to 50 characters below to line the values up in
    // a column.
    document.setDefaultFont(QFont(QStringLiteral("Courier New"), 10));
    AddBoldEntry(&document, QStringLiteral("VATools Development Suite -  %1\n").arg(FileVersion::programVersionText()));
    AddBoldEntry(&document, QStringLiteral("Programmer Report"));
    addLine(document, QStringLiteral("Created on ") + createdOn);
    addLine(document, QString());
    for (const QString &line : list) {
        const QString name = ProgrammerOps::ProgInfoName(line);
        // The value is looked up by name in the whole list, not cut from this line, so names must
        // be unique: a repeated name would print the first one's value again.
        const QString value = ProgrammerOps::ProgInfoValue(list, name);
        // "Programmer Options:=" has a name but no value and becomes a bold heading; an empty line
        // has neither and stays blank; "Number of Updates=3" is printed as a padded name, a tab
        // and 3.
        if (!name.isEmpty() && value.isEmpty())
            AddBoldEntry(&document, name);
        else if (name.isEmpty() && value.isEmpty())
            addLine(document, QString());
        else
            addLine(document, name.leftJustified(50) + QLatin1Char('\t') + value);
    }
}

} // namespace

QString ProgrammerOps::ProgInfoName(const QString &line)
{
    // Only the first "=" counts: "A=b=c" gives "A". A line without one is all name.
    const qsizetype equals = line.indexOf(QLatin1Char('='));
    return equals < 0 ? line : line.left(equals);
}

QString ProgrammerOps::ProgInfoValue(const QStringList &list, const QString &name)
{
    // As a string list's values are found: the first line of the name, in any letter case.
    for (const QString &line : list) {
        const qsizetype equals = line.indexOf(QLatin1Char('='));
        // The whole name must match, so "Serial" does not find "Serial Number=12". A missing name
        // and an empty value both come back as an empty string.
        if (equals >= 0 && QStringView(line).left(equals).compare(name, Qt::CaseInsensitive) == 0)
            return line.mid(equals + 1);
    }
    return QString();
}

bool ProgrammerOps::GetProgInfo(int channel, QStringList &list, TProgTypes &type, bool showMessages)
{
    // Cleared first and filled only at the very end, so every early return leaves the caller an
    // empty list.
    list.clear();
    if (!validChannel(channel))
        return false;
    auto &block = m_engine.DataBlock[std::size_t(channel)];
    // Zeroed so that bytes the read does not deliver cannot be taken for part of this record.
    block.fill(0);
    QString message;
    bool wait = false;
    if (!m_engine.ProcessLine(channel, QStringLiteral("READTOPFLASH"), message, wait))
        return false;
    const IdentityRecord record = decodeIdentityRecord(std::span(block).first(IdentityRecord::Size));
    // An erased serial number is only reported; the lines are still built, with the number as
    // decoded.
    if (record.serialErased())
        KWMessageDlg(m_engine.prompts(), kErasedSerial, TMsgDlgType::Error, OperatorPrompts::Ok);
    if (!GetVersion(channel, type, showMessages, true))
        return false;

    // Read from the frame after GetVersion has succeeded. The last character supplies the firmware
    // type code below: a version ending in "K" shows 75, an empty one 0.
    const QString version = m_engine.frame(channel).GetVersionNumber();
    // The model letter's character code, as the firmware line has always shown it.
    const int letterCode = version.isEmpty() ? 0 : version.back().unicode();
    QStringList lines;
    lines << QStringLiteral("Serial Number=") + QString::number(record.serialNumber)
          << QStringLiteral("Programmer Type (Hardware)=") + QString::number(record.hardwareCode) + QStringLiteral(" - ")
                 + identityHardwareName(record.hardwareCode, record.muxSizeCode, version)
          << QStringLiteral("Programmer Type (Firmware)=") + QString::number(letterCode) + QStringLiteral(" - ")
                 + GetProgDescription(type)
          << QStringLiteral("Firmware=") + version
          << QStringLiteral("Micro Revision=") + record.microRevision
          << QStringLiteral("Hardware Version=") + record.hardwareVersion
          << QStringLiteral("Update Date=") + record.updateDate
          << QStringLiteral("Test Date=") + record.testDate
          << QStringLiteral("Number of Updates=") + QString::number(record.updateCount)
          << QStringLiteral("Bootloader Version=") + record.bootloaderVersion
          << (IsInternalFlashPageMode256(channel) ? QStringLiteral("Programmer Internal FLASH Page Mode=256")
                                                  : QStringLiteral("Programmer Internal FLASH Page Mode=264"))
          << QString() << QStringLiteral("Programmer Options:=");
    // This line is optional: if the programmer does not answer the keypad request, it is left out
    // and the rest still succeeds.
    bool locked = false;
    if (GetLockKeyPad(channel, locked))
        lines << (locked ? QStringLiteral("Lock keypad (TTL Control mode)=Enabled")
                         : QStringLiteral("Lock keypad (TTL Control mode)=Disabled"));
    list = lines;
    return true;
}

bool ProgrammerOps::GetProgReport(int channel, OperatorPrompts::FileRequest &dialog, QString &fileName)
{
    QStringList list;
    TProgTypes type = ptUnknown;
    if (!GetProgInfo(channel, list, type, true))
        return false;

    // Without a script folder the reports folder would be the file system's root.
    QString folder = m_engine.ScriptPath;
    // If the reports folder neither exists nor can be created, the script folder itself is
    // proposed.
    if (!folder.isEmpty()) {
        const QString reports = QDir::cleanPath(folder + QStringLiteral("/reports"));
        if (QFileInfo(reports).isDir() || QDir().mkpath(reports))
            folder = reports;
    }
    QString proposed = GetProgDescription(type) + QStringLiteral("_Programmer_Info_Serial_")
                       + ProgInfoValue(list, QStringLiteral("Serial Number")) + QStringLiteral(".RTF");
    // A slash in the description would be read as a folder separator. "A/B C" with serial number
    // 12 becomes "A_B_C_Programmer_Info_Serial_12.RTF".
    proposed.replace(QLatin1Char(' '), QLatin1Char('_')).replace(QLatin1Char('/'), QLatin1Char('_'));
    fileName = proposed;

    dialog.fileName = proposed;
    // A folder the caller already holds, such as the one from the previous report, wins over the
    // default.
    if (dialog.folder.isEmpty())
        dialog.folder = folder;
    dialog.title = QStringLiteral("Save Programmer Report");
    dialog.filter = QStringLiteral("Rich Text Files (*.RTF)|*.RTF");
    dialog.save = true;
    const std::optional<QString> chosen = m_engine.prompts().chooseFile(dialog);
    if (!chosen)
        return false;
    fileName = *chosen;
    // Remembered before writing, so the choice is kept even when the write fails.
    dialog.folder = QFileInfo(fileName).absolutePath();

    QTextDocument document;
    const RecordOps &records = m_engine.records();
    buildReport(document, list, records.ReportFormat.dateTimeText(records.ReportClock()));
    // Written beside the old file and moved over it, so a failed write keeps the old report.
    QString reason;
    if (!AtomicFile::replace(fileName, RtfWriter::write(document), &reason)) {
        KWMessageDlg(m_engine.prompts(),
                     QStringLiteral("Unable to write the programmer report ") + fileName + QStringLiteral("\n")
                         + reason,
                     TMsgDlgType::Error, OperatorPrompts::Ok);
        return false;
    }
    return true;
}
