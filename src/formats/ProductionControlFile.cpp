/*
 * Turns a production control file into a coloured preview and collects the errors found on the
 * way. LoadParameters finds and reads the file, then decides by the presence of a QR code entry
 * whether to explain it or just list its lines. When explaining, it shows product facts, named
 * files and labels, and finally takes the QR template apart field by field and block by block. The
 * steps share Preview, which receives lines in call order, and FErrorText, to which the file and
 * label steps append. The QR step overwrites that text, so its place at the end decides which
 * error survives.
 */
#include "formats/ProductionControlFile.h"

#include "formats/ZWaveQRCode.h"
#include "platform/Paths.h"
#include "platform/UtilsVCL.h"

#include <QDate>
#include <QDir>
#include <QFileInfo>

#include <algorithm>
#include <array>

namespace {

const QString kQRError = QStringLiteral("Error - Invalid QR String in Production Control File.");
const QString kAddFormat = QStringLiteral("Please add the command %UUID16FORMAT% to the PCF file.");
// The lengths of this macro (10) and %DSK% (5) matter: the template is cut at fixed positions, and
// these macros fill the checksum and DSK fields exactly.
const QString kChecksumMacro = QStringLiteral("%CHECKSUM%");
const QString kDskMacro = QStringLiteral("%DSK%");
const QString kUuidMacro = QStringLiteral("%UUID16%");
const QString kFormatMacro = QStringLiteral("%UUID16FORMAT%");

// A file the control file names, as the preview explains it.
struct FileEntry
{
    const char *key;
    // Put in place of whatever extension the value carries, so the control file may name the file
    // with or without one.
    const char *extension;
    const char *foundLabel;   // + value
    const char *errorPrefix;  // + quoted path + " not found.\n"
    const char *missingLabel; // + value + " - not found"
};
const FileEntry kScript = {"SCRIPTNAME", ".VSF", "Script Name:\t\t", "Script File ", "Script Name:\t"};
const FileEntry kCollection = {"PROJECTCOLLECTION", ".BPC", "Project Collection:\t", "Project Collection File ",
                               "Project Collection:\t"};
const FileEntry kNvrFile = {"NVRFILENAME", ".NEF", "NVR Param File:\t", "NVR Parameter File ", "NVR Param File:\t"};

// Product facts shown as they are written: key and label.
constexpr std::array<std::pair<const char *, const char *>, 3> kProductKeys = {{
    {"MANUFACTURERNAME", "Manufacturer:\t"},
    {"PRODUCTNAME", "Product Name:\t"},
    {"VERSION", "Product Version:\t"},
}};

// The index is the number given by UUID16FORMAT, so the order must not change. The two leading
// blanks indent the line under its block and are trimmed where the text is used again.
constexpr std::array<const char *, 6> kUuidFormatDescriptions = {
    "  %UUID16% will be represented as 32 hex digits, no delimiters",
    "  %UUID16% will be represented as 16 ASCII chars, no delimiters",
    "  %UUID16% will be represented as 'sn:' followed by 32 hex digits, no delimiters",
    "  %UUID16% will be represented as 'sn:' followed by 16 ASCII chars, no delimiters",
    "  %UUID16% will be represented as 'UUID:' followed by 32 hex digits, no delimiters",
    "  %UUID16% will be represented as 'UUID:' followed by 16 ASCII chars, no delimiters",
};

// The value of a key when it is present and not empty.
QString nonEmptyValue(const QString &text, const char *key)
{
    // The result of csvLookup is dropped: callers test only whether the string is empty and need
    // not tell a missing key from a blank one.
    QString value;
    csvLookup(text, QLatin1String(key), value);
    return value;
}

int numberOrZero(QStringView text)
{
    // A negative field number becomes 0, which QDate rejects as a month or day, so a bad date
    // field ends in an invalid date.
    return std::max(ZWaveQR::fieldNumber(text), 0);
}

} // namespace

namespace ProductionControlFile {

QString changeFileExt(const QString &name, const QString &extension)
{
    const qsizetype lastSeparator = std::max({name.lastIndexOf(QLatin1Char('/')), name.lastIndexOf(QLatin1Char('\\')),
                                              name.lastIndexOf(QLatin1Char(':'))});
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    // A dot counts only behind the last separator. With ".VSF", "run.txt" becomes "run.VSF", but
    // in "labels.v2\box" the dot belongs to the folder and the result is "labels.v2\box.VSF".
    // Without a dot or separator both positions are -1, and the extension is simply appended.
    return (dot > lastSeparator ? name.left(dot) : name) + extension;
}

QString entryPath(const QString &folder, const QString &value, const QString &extension)
{
    return Paths::findFile(folder, changeFileExt(value, extension));
}

QString labelTemplatePath(const QString &folder, const QString &name)
{
    // The name follows the folder directly, so a leading separator does not leave it.
    QString relative = name;
    // Backslashes are turned first so that the loop below strips leading separators of either
    // kind: "\labels\box.lbl" becomes "labels/box.lbl". Unlike entryPath, the extension stays as
    // written.
    relative.replace(QLatin1Char('\\'), QLatin1Char('/'));
    while (relative.startsWith(QLatin1Char('/')))
        relative.remove(0, 1);
    return Paths::findFile(folder, relative);
}

} // namespace ProductionControlFile

using namespace ProductionControlFile;

ProductionControlFilePreview::ProductionControlFilePreview(DateTimeLocale locale)
    : m_locale(std::move(locale))
{
}

void ProductionControlFilePreview::LoadParameters(const QString &fileName)
{
    Preview.clear();
    FErrorText.clear();
    // An empty name is not searched for at all. It ends as "File not found!", as does a path that
    // leads to a folder. FErrorText stays empty in both cases.
    const QString path = fileName.isEmpty() ? QString() : Paths::findFile(QDir::currentPath(), fileName);
    if (path.isEmpty() || !QFileInfo(path).isFile()) {
        Preview.add(QStringLiteral("File not found!"));
        return;
    }
    Preview.add(QString());
    QString text;
    QString readError;
    if (!readControlFile(path, text, &readError)) {
        // A file that is there but cannot be read is refused with the reason.
        const QString message = QStringLiteral("Cannot read the file %1: %2").arg(QuotedStr(path), readError);
        Preview.AddColorBoldEntry(RichColour::Red, message);
        FErrorText = message + QLatin1Char('\n');
        return;
    }

    // A case-sensitive search of the whole text, comma included. A file without the entry is still
    // listed as plain text, and only one with the suffix CSV is reported as an error.
    if (!text.contains(QLatin1String("QRCODE,"))) {
        if (QFileInfo(path).suffix().toUpper() == QLatin1String("CSV")) {
            FErrorText = QStringLiteral("File does not contain the required information.");
            Preview.add(QStringLiteral("ERROR - Invalid Production Control File"));
        }
        Preview.add(QString());
        showFileText(text);
        return;
    }

    Preview.AddColorBoldEntry(RichColour::Blue,
                              QStringLiteral("This file contains the production control string for a Z-Wave SmartStart product."));
    Preview.add(QString());
    QString qrTemplate;
    csvLookup(text, QStringLiteral("QRCODE"), qrTemplate);

    // The files and label templates are looked up from the control file's own folder, not from the
    // current directory that served to find the control file.
    const QString folder = QFileInfo(path).absolutePath();
    showProductFacts(text);
    showFiles(text, folder);
    const QString uuidFormat = nonEmptyValue(text, "UUID16FORMAT");
    showLabels(text, folder);
    Preview.add(QString());
    // Must stay behind showFiles and showLabels: an error here replaces their messages in
    // FErrorText, though their red lines remain in the preview.
    showQRTemplate(qrTemplate, uuidFormat);
}

void ProductionControlFilePreview::showFileText(const QString &text)
{
    // The text's lines each end in CR LF.
    QStringList lines = text.split(QLatin1String("\r\n"));
    // The line end after the last line leaves an empty piece behind: "a\r\nb\r\n" splits into "a",
    // "b" and "". Even an empty text yields one piece, so there is something to remove.
    lines.removeLast();
    for (const QString &line : lines)
        Preview.add(line);
}

void ProductionControlFilePreview::showProductFacts(const QString &text)
{
    const QString releaseDate = nonEmptyValue(text, "RELEASEDATE");
    if (!releaseDate.isEmpty()) {
        // The digits are read as year, month and day at fixed places: "20240315" gives 2024, 3 and
        // 15. With "20241301" the month is 13, the date is invalid, and the value is shown as the
        // file has it.
        const QString digits = trimBlanks(gGetWord(releaseDate, 1, QStringLiteral("-")));
        const int year = numberOrZero(QStringView(digits).mid(0, 4));
        const QDate date(year, numberOrZero(QStringView(digits).mid(4, 2)), numberOrZero(QStringView(digits).mid(6, 2)));
        const QString shown = year >= 1 && date.isValid()
                                  ? FormatDateTime(QStringLiteral("ddddd"), QDateTime(date, QTime(0, 0)), m_locale)
                                  : releaseDate;
        Preview.add(QStringLiteral("Release Date:\t") + shown);
    }
    const QString author = nonEmptyValue(text, "AUTHOR");
    if (!author.isEmpty())
        Preview.add(QStringLiteral("Author:\t\t") + author);
}

void ProductionControlFilePreview::showFiles(const QString &text, const QString &folder)
{
    // Returns whether the key is present, not whether its file exists. A script that is named but
    // absent therefore gets the "not found" error alone, without the second one about a missing
    // name.
    const auto showEntry = [&](const FileEntry &entry) {
        QString value;
        if (!csvLookup(text, QLatin1String(entry.key), value))
            return false;
        const QString path = entryPath(folder, value, QLatin1String(entry.extension));
        if (QFileInfo(path).isFile()) {
            Preview.add(QLatin1String(entry.foundLabel) + value);
        } else {
            // The error gives the resolved path, so the user sees where the search ended, while
            // the preview line keeps the value as written.
            FErrorText += QLatin1String(entry.errorPrefix) + QuotedStr(path) + QStringLiteral(" not found.\n");
            Preview.AddColorBoldEntry(RichColour::Red, QLatin1String(entry.missingLabel) + value + QStringLiteral(" - not found"));
        }
        return true;
    };

    // A dialog that shows its script does not need the file to name one.
    if (!showEntry(kScript) && !ScriptPanelVisible)
        FErrorText += QStringLiteral("Script name not found in Production Control file\n");
    // The result is ignored here and for the NVR file: leaving out either key is no error, but
    // naming a file that is absent is.
    showEntry(kCollection);
    // Not const because replace edits it in place. Each comma is displayed as an equals sign, so
    // "Door,1.2" appears as "Door=1.2".
    QString projectName = nonEmptyValue(text, "PROJECTNAME");
    if (!projectName.isEmpty())
        Preview.add(QStringLiteral("Project Name:\t") + projectName.replace(QLatin1Char(','), QLatin1Char('=')));
    showEntry(kNvrFile);
    for (const auto &[key, label] : kProductKeys) {
        const QString value = nonEmptyValue(text, key);
        if (!value.isEmpty())
            Preview.add(QLatin1String(label) + value);
    }
}

void ProductionControlFilePreview::showLabels(const QString &text, const QString &folder)
{
    // Printing no labels is allowed, so this warning goes to the preview only and leaves
    // FErrorText alone.
    if (!text.contains(QLatin1String("LABELCONTROL,"))) {
        Preview.AddColorBoldEntry(RichColour::Red,
                                  QStringLiteral("Warning - No labels will be printed from this control file (LABELCONTROL not found)."));
        return;
    }
    QString previousName;
    int n = 1;
    for (const QString &name : csvLookupAll(text, QStringLiteral("LABELCONTROL"))) {
        // The heading waits for the first label, so it does not appear when the lookup returns no
        // names.
        if (previousName.isEmpty()) {
            Preview.add(QString());
            Preview.AddColorBoldEntry(RichColour::Blue, QStringLiteral(
                "If the script execution is successful (PASS), then the following label(s) will be printed:"));
        }
        const QString path = labelTemplatePath(folder, name);
        const QString label = QStringLiteral("Label %1 - ").arg(n) + name;
        if (QFileInfo(path).isFile()) {
            Preview.AddColorBoldEntry(RichColour::Blue, label);
        } else {
            FErrorText += QStringLiteral("Label printing Template file ") + QuotedStr(path) + QStringLiteral(" not found.\n");
            Preview.AddColorBoldEntry(RichColour::Red, label + QStringLiteral(" - Template NOT FOUND!"));
        }
        previousName = name;
        // Labels with a missing template are numbered too, so the numbers follow the order of the
        // entries in the control file.
        ++n;
    }
}

// A QR template error replaces the error text, so the dialog reports the last one only.
void ProductionControlFilePreview::qrError(const QString &errorText, const QStringList &lines)
{
    FErrorText = errorText;
    for (const QString &line : lines)
        Preview.AddColorBoldEntry(RichColour::Red, line);
}

void ProductionControlFilePreview::showQRTemplate(const QString &qrTemplate, const QString &uuidFormat)
{
    // The first missing macro ends the preview of the template. With both missing, only the
    // checksum is reported, since it is tested first.
    for (const QString &macro : {kChecksumMacro, kDskMacro}) {
        if (qrTemplate.contains(macro))
            continue;
        const QString reason = macro == kChecksumMacro
                                   ? QStringLiteral("The QR String must contain %CHECKSUM% macro definition otherwise the "
                                                    "checksum will not be calculated correctly")
                                   : QStringLiteral("The QR String must contain %DSK% macro definition otherwise DSK value "
                                                    "will not be encoded into the QR string");
        Preview.add(QStringLiteral("QR Code:\t\t") + qrTemplate);
        qrError(QStringLiteral("Invalid QR String in Production Control File. ") + reason + QLatin1Char('\n'), {kQRError, reason});
        return;
    }

    // The template is cut by position: lead-in at 0, version at 2, checksum at 4, requested keys
    // at 14, DSK at 17, and the blocks from 22 on. This holds for the unexpanded text, in which
    // the checksum and DSK fields contain their macros.
    const QString leadIn = qrTemplate.mid(0, 2);
    const QString version = qrTemplate.mid(2, 2);
    const QString tlv = qrTemplate.mid(22, ZWaveQR::MaxTailLength);
    const bool tlvHasUuid = tlv.contains(kUuidMacro);
    // Counted from the start of the tail, not of the template, as the segments below cut the tail
    // with it.
    const qsizetype formatAt = tlv.indexOf(kFormatMacro);
    const bool uuidWithoutFormat = tlvHasUuid && formatAt < 0;
    // Reported without returning: the template is still displayed, with its whole tail coloured to
    // point at the place.
    if (uuidWithoutFormat) {
        qrError(QStringLiteral("ERROR - Invalid Production Control File. The QR String contains %UUID16%, but not "
                               "%UUID16FORMAT%.\n")
                    + kAddFormat,
                {kQRError, QStringLiteral("The QR String contains %UUID16% but not %UUID16FORMAT%."), kAddFormat});
        Preview.add(QString());
    }

    Preview.add(QStringLiteral("QR Code:"));
    QList<RichSegment> segments = {{leadIn, RichColour::Green, true},
                                   {version, RichColour::Orange, true},
                                   {qrTemplate.mid(4, 10), RichColour::Navy, true},
                                   {qrTemplate.mid(14, 3), RichColour::Maroon, true},
                                   {qrTemplate.mid(17, 5), RichColour::Purple, true}};
    if (uuidWithoutFormat) {
        segments.append({tlv, RichColour::Teal, true});
    } else if (formatAt >= 0) {
        segments.append({tlv.left(formatAt)});
        // The colour starts at the format macro and runs over what follows, at most 100
        // characters; the part before it stays plain.
        segments.append({tlv.mid(formatAt, 100), RichColour::Teal, true});
    } else {
        segments.append({tlv});
    }
    Preview.addSegments(segments);
    Preview.add(QString());
    Preview.add(ZWaveQR::rule());
    Preview.add(QStringLiteral("The following parameters will be encoded into the 'QR code':"));

    // The number is shown as the character with that code: 90 appears as "Z". A field that gives
    // no positive number leaves the value blank.
    const int leadInValue = ZWaveQR::fieldNumber(leadIn);
    Preview.AddColorBoldEntry(RichColour::Green, QStringLiteral("Lead-in:\t\t") + (leadInValue > 0 ? QString(QChar(leadInValue)) : QString()));
    // A version without a known description is shown by its two characters.
    const QString known = ZWaveQR::versionDescription(version);
    Preview.AddColorBoldEntry(RichColour::Orange, QStringLiteral("Version:\t\t") + (known.isEmpty() ? version : known));

    // The earlier test accepts the macro anywhere in the template. Only when it sits exactly in
    // the checksum field do the later positions hold, so otherwise the blocks are not shown.
    if (qrTemplate.mid(4, 10) == kChecksumMacro)
        showBlocks(qrTemplate, uuidFormat);
}

void ProductionControlFilePreview::showBlocks(const QString &qrTemplate, const QString &uuidFormat)
{
    // An undefined format does not stop the scan. The blocks are still listed, and describeFormat
    // below keeps the UUID block from looking up a description.
    if (qrTemplate.contains(kFormatMacro) && uuidFormat.isEmpty()) {
        qrError(QStringLiteral("ERROR - Invalid Production Control File. The QR String contains %UUID16FORMAT%, but this "
                               "is undefined!\n")
                    + kAddFormat,
                {kQRError, QStringLiteral("The QR String contains %UUID16FORMAT%, but this is undefined!"), kAddFormat});
        Preview.add(QString());
    }
    Preview.AddColorBoldEntry(RichColour::Navy, QStringLiteral("CHECKSUM:\tNot defined - will be replaced on-the-fly"));
    Preview.AddColorBoldEntry(RichColour::Maroon, QStringLiteral("Requested Keys:\t") + qrTemplate.mid(14, 3));
    // The same position test for the DSK: unless its macro fills characters 17 to 21, the blocks
    // cannot be expected to start at 22.
    if (qrTemplate.mid(17, 5) != kDskMacro)
        return;

    Preview.AddColorBoldEntry(RichColour::Purple, QStringLiteral("DSK:\t\t\tNot defined - will be replaced on-the-fly"));
    Preview.AddColorBoldEntry(RichColour::Black, QStringLiteral("Z-Wave config:\tSee 'Z-Wave configuration' section below"));
    // Remembers the place above the closing rule, so that a UUID block found later can add its
    // line to the summary. Everything else is appended after it, so the index stays valid.
    const int uuidLineAt = Preview.count();
    Preview.add(ZWaveQR::rule());
    Preview.add(QString());
    Preview.AddColorBoldEntry(RichColour::Black, QStringLiteral("'Z-Wave configuration' parameters:"));

    const QString tlv = qrTemplate.mid(22, ZWaveQR::MaxTailLength);
    const bool describeFormat = (tlv.contains(kFormatMacro) || tlv.contains(kUuidMacro)) && !uuidFormat.isEmpty();
    // Each block is a two-character type, a two-character length and then its data, measured in
    // characters of the template as written, with macros unexpanded. A block at 22 with length 10
    // has its data at 26 and the next block at 36.
    for (qsizetype pos = 22; pos < qrTemplate.size();) {
        const QString typeField = qrTemplate.mid(pos, 2);
        const int type = ZWaveQR::fieldNumber(typeField);
        Preview.add(QString());
        Preview.add(QStringLiteral("Block Type:\t") + typeField + ZWaveQR::blockTypeName(type));
        const QString lengthField = qrTemplate.mid(pos + 2, 2);
        Preview.add(QStringLiteral("Block Length:\t") + lengthField);
        const int length = ZWaveQR::fieldNumber(lengthField);
        // A length that runs past the end gives the shorter rest without an error; only a block
        // with no data at all is reported. The scan goes on after that report.
        const QString data = length > 0 ? qrTemplate.mid(pos + 4, length) : QString();
        if (data.isEmpty())
            qrError(QStringLiteral("ERROR - Invalid Production Control File. Invalid Block data, no data specified"),
                    {kQRError, QStringLiteral("The QR String contains invalid Block data - no data specified")});
        Preview.add(QStringLiteral("Block Data:\t") + data);

        // The groups of a product block are one entry of several lines.
        const QStringList groupNames = ZWaveQR::blockGroupNames(type);
        QStringList groups;
        // Groups are counted from 1 in groupHex but from 0 in the list of names, hence g + 1.
        for (int g = 0; g < groupNames.size(); ++g)
            groups.append(QStringLiteral("   ") + groupNames.at(g) + QStringLiteral(": ") + ZWaveQR::groupHex(data, g + 1));
        switch (type) {
        case 0:
        case 2:
            Preview.add(groups.join(QLatin1Char('\n')));
            break;
        case 1:
        case 3:
        case 5:
            Preview.add(QStringLiteral("   NA"));
            break;
        case 4:
            Preview.add(QStringLiteral("MaxInclusionRequestInterval, Elective)"));
            break;
        case 6:
            Preview.add(QString());
            if (describeFormat) {
                const int format = ZWaveQR::fieldNumber(uuidFormat);
                // Rejects negative numbers before the cast to an unsigned index. Format 2 selects
                // the third text, 'sn:' followed by 32 hex digits, while 6 is already out of
                // range.
                if (format >= 0 && format < int(kUuidFormatDescriptions.size())) {
                    const QString description = QLatin1String(kUuidFormatDescriptions[std::size_t(format)]);
                    Preview.AddColorBoldEntry(RichColour::Teal, description);
                    // The same description again, trimmed and inserted at the remembered place
                    // among the summary lines.
                    Preview.AddColorBoldEntry(RichColour::Teal, QStringLiteral("UUID:\t\t") + trimBlanks(description), uuidLineAt);
                } else {
                    qrError(QStringLiteral("ERROR - Invalid Production Control File. The QR String contains an invalid "
                                           "%UUID16FORMAT% - ")
                                + uuidFormat,
                            {kQRError, QStringLiteral("The QR String contains an invlaid %UUID16FORMAT% - ") + uuidFormat});
                    Preview.add(QString());
                }
            }
            break;
        // An unknown type does not end the scan, since its length field still tells where the next
        // block starts.
        default:
            Preview.add(QString());
            break;
        }

        // A negative length would move the scan backwards: the block is the last one read.
        if (length < 0)
            break;
        // Moves on by at least 4 even for an empty block, so the loop reaches the end of the
        // template.
        pos += 4 + length;
    }
}
