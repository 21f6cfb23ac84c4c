/*
 * Turns the projects of a collection file into rows of display texts and answers the picker's
 * questions from those rows. GetProjects opens the file through TBPCReader and has AddTreeEntry
 * decode each project's header bytes and configuration words into one text per column.
 * SelectProject, look, okAction and choice then use only the stored rows and never go back to the
 * file. Some cells are therefore data as well as display: the Yes and No texts are compared and
 * the signature text is parsed back into a number.
 */
#include "dialogs/SelectProjectState.h"

#include "link/BrixInfo.h"
#include "platform/CodePage.h"
#include "platform/IniFile.h"
#include "platform/Paths.h"
#include "platform/UtilsVCL.h"
#include "formats/BPCReader.h"
#include "formats/ConfigImage.h"

#include <QDate>
#include <QDateTime>
#include <QFileInfo>
#include <QLocale>
#include <QtEndian>

#include <iterator>
#include <span>

const QString SelectProjectState::kWrongType = QStringLiteral(
    "This project cannot be selected as a Target Run project, it is set as the wrong type of project.\n"
    "Please select the <Programmer and Project Type> tab of the project and select <Target Run> project type");
const QString SelectProjectState::kNotKnown = QStringLiteral("Not known");

namespace {

// Header fields the list shows.
constexpr int kBlockCount = 0;
constexpr int kName = 8;
// A name may fill all 32 bytes without a closing zero: 8 + 32 = 40 is where the version bytes
// begin, so fieldText relies on this width to stop there.
constexpr int kNameWidth = 32;
constexpr int kVersion = 40;
constexpr int kAuthor = 54;
constexpr int kAuthorWidth = 65;
constexpr int kInterface = 123;
constexpr int kBuildDate = 131;
constexpr int kMinFirmware = 227;
constexpr int kMinFirmwareWidth = 5;
constexpr int kToolsBuild = 239;
constexpr int kToolsBuildWidth = 10;

// okAction compares cells with kNo and choice with kYes, so those cells have to be written with
// these same constants, through yesNo.
const QString kYes = QStringLiteral("Yes");
const QString kNo = QStringLiteral("No");
const QString kNotApplicable = QStringLiteral("N/A");

struct ColumnSpec
{
    const char *caption;
    int width;
};

// The entries are looked up by Column value, so their order has to follow that enum.
constexpr ColumnSpec kColumns[] = {
    {"Number", 55},
    {"Unique Id", 0},
    {"Version", 60},
    {"Build Date", 120},
    {"Target Device", 130},
    {"Target Programming Interface", 175},
    {"Signature", 100},
    {"JTAG ID", 100},
    {"Project Type", 150},
    {"SFM Module required", 120},
    {"VATools Build", 100},
    {"Min Firmware", 80},
    {"Size (pages)", 75},
    {"Name", 100},
    {"Author", 100},
    {"Path", 150},
    {"Project ends in programming mode", -1},
};
// Checks the number of entries only, not their order. colTargetRun, the hidden last column, has no
// entry.
static_assert(std::size(kColumns) == SelectProjectState::colTargetRun);

// A byte past the end reads as 0, so a short header gives zero fields instead of an access out of
// bounds. The offset must not be negative.
std::uint8_t byteAt(const QByteArray &bytes, int at)
{
    return at < bytes.size() ? std::uint8_t(bytes[at]) : 0;
}

// Single-byte text up to its first zero byte, never past the field.
QString fieldText(const QByteArray &bytes, int at, int width)
{
    // mid() stops at the end of the data, so a short header gives a shorter or empty field.
    const QByteArray field = bytes.mid(at, width);
    const qsizetype end = field.indexOf('\0');
    return CodePage::fromWindows1252(end < 0 ? field : field.left(end));
}

// Works from the highest byte down: the bytes 78 56 34 12 build up 0x12, 0x1234, 0x123456 and at
// last 0x12345678.
std::uint32_t littleEndian32(const QByteArray &bytes, int at)
{
    std::uint32_t v = 0;
    for (int i = 3; i >= 0; --i)
        v = (v << 8) | byteAt(bytes, at + i);
    return v;
}

QString yesNo(bool on)
{
    return on ? kYes : kNo;
}

// The companion file: the project file with its last extension changed to ".BRIX", found
// without regard to case when one exists.
QString companionFile(const QString &projectFile)
{
    // completeBaseName() drops only what follows the last dot, so "demo.v2.prj" leads to
    // "demo.v2.BRIX".
    const QFileInfo info(projectFile);
    return Paths::findFile(info.absolutePath(), info.completeBaseName() + QStringLiteral(".BRIX"));
}

} // namespace

QStringList SelectProjectState::captions()
{
    QStringList out;
    for (const ColumnSpec &c : kColumns)
        out << QString::fromLatin1(c.caption);
    // An empty caption for colTargetRun brings the list up to ColumnCount.
    out << QString();
    return out;
}

int SelectProjectState::columnWidth(int column)
{
    return column >= 0 && column < int(std::size(kColumns)) ? kColumns[column].width : -1;
}

QString SelectProjectState::GetDeviceName(const QString &file)
{
    if (file.isEmpty() || !QFileInfo(file).isFile())
        return {};
    return IniFile(file).ReadString(QStringLiteral("Target"), QStringLiteral("Device Name"), QString());
}

QString SelectProjectState::buildDateText(const QByteArray &header)
{
    std::uint8_t b[8];
    for (int i = 0; i < 8; ++i)
        b[i] = byteAt(header, kBuildDate + i);
    const std::optional<QDateTime> when = storedDateTime(std::span<const std::uint8_t>(b, 8));
    if (!when)
        return {};
    // Only the date is compared, so a stored time of day on the zero date still counts as not
    // known.
    if (when->date() == zeroDateTime().date())
        return kNotKnown;
    // Follows the application's default locale, so the text varies between systems and is for
    // display only.
    const QLocale locale;
    return locale.toString(when->date(), QLocale::ShortFormat) + QStringLiteral(" at ")
           + locale.toString(when->time(), QLocale::ShortFormat);
}

// The target run bit is tested first and wins over the other three. Of the eight combinations of
// those three, four have a name; the rest, such as nimbus together with autostart, give an empty
// text.
QString SelectProjectState::projectType(std::uint16_t programFlags0, std::uint16_t programFlags1)
{
    const bool nimbus = programFlags0 & ConfigImage::DO_NIMBUS_MODE;
    const bool autoStart = programFlags1 & ConfigImage::AUTO_START;
    const bool startStopHw = programFlags1 & ConfigImage::PROJECT_START_STOP_HW;
    if (programFlags1 & ConfigImage::WAIT_FOR_TARGET_TEST)
        return QStringLiteral("Standalone - Target Run");
    if (!nimbus && !autoStart && !startStopHw)
        return QStringLiteral("Standalone - Keypad Control");
    if (!nimbus && autoStart && startStopHw)
        return QStringLiteral("Standalone - Remote TTL Port I/O Control");
    if (!nimbus && autoStart && !startStopHw)
        return QStringLiteral("Standalone - Autostart (Target Connect/Disconnect)");
    if (nimbus && !autoStart && !startStopHw)
        return QStringLiteral("Corvane - End in programming Mode");
    return {};
}

void SelectProjectState::GetProjects(const QString &collectionFile, OperatorPrompts *prompts)
{
    m_rows.clear();
    TBPCReader collection(prompts);
    if (!collection.LoadFromFile(collectionFile, true))
        return;
    for (int n = 0; n < collection.NumProjects(); ++n)
        AddTreeEntry(collection, n);
}

void SelectProjectState::AddTreeEntry(const TBPCReader &collection, int n)
{
    // A project without a header or configuration gets no row, so later row indexes can be smaller
    // than n; the Number column keeps n itself.
    const QByteArray *headerBytes = collection.GetHeader(n);
    const QByteArray *configBytes = collection.GetConfigImage(n);
    if (!headerBytes || !configBytes)
        return;
    const QByteArray &header = *headerBytes;
    const ConfigImage config(*configBytes);
    const std::uint16_t flags0 = config.word(ConfigImage::ProgramFlags0);
    const std::uint16_t flags1 = config.word(ConfigImage::ProgramFlags1);
    std::uint32_t jtag = 0;
    // Has to run before the JTAG cell is built, because jtag is passed along here to be filled.
    const std::int64_t signature = config.signature(jtag);
    const QString companion = companionFile(collection.GetProjectFileName(n));
    const QString minFirmware = fieldText(header, kMinFirmware, kMinFirmwareWidth);

    Row row;
    // Sized first, so that each cell can be set by its Column number.
    row.texts.resize(ColumnCount);
    row.texts[colNumber] = QString::number(n);
    row.texts[colUniqueId] = config.name();
    row.texts[colVersion] = QStringLiteral("%1.%2.%3.%4")
                                .arg(byteAt(header, kVersion))
                                .arg(byteAt(header, kVersion + 1))
                                .arg(byteAt(header, kVersion + 2))
                                .arg(byteAt(header, kVersion + 3));
    row.texts[colBuildDate] = buildDateText(header);
    row.texts[colTargetDevice] = GetDeviceName(companion);
    row.texts[colInterface] = GetTargetProgrammerInterface(int(littleEndian32(header, kInterface)));
    row.texts[colSignature] = FormatSignature(signature);
    // Padded to eight digits, and only the digits are put in upper case: 0x1a2b shows as
    // "0x00001A2B".
    row.texts[colJtagId] = jtag == 0xFFFFFFFFu
                               ? kNotApplicable
                               : QStringLiteral("0x") + QStringLiteral("%1").arg(jtag, 8, 16, QLatin1Char('0')).toUpper();
    row.texts[colProjectType] = projectType(flags0, flags1);
    row.texts[colSfmModule] = yesNo(flags1 & ConfigImage::SFM_MODULE);
    row.texts[colToolsBuild] = fieldText(header, kToolsBuild, kToolsBuildWidth);
    row.texts[colMinFirmware] = minFirmware.isEmpty() ? kNotApplicable : minFirmware;
    // Shown as a signed number, so the bytes FF FF FF FF appear as -1.
    row.texts[colSize] = QString::number(std::int32_t(littleEndian32(header, kBlockCount)));
    row.texts[colName] = fieldText(header, kName, kNameWidth);
    row.texts[colAuthor] = fieldText(header, kAuthor, kAuthorWidth);
    row.texts[colPath] = companion;
    row.texts[colEndsInProgMode] = yesNo(flags0 & ConfigImage::DO_NIMBUS_MODE);
    row.texts[colTargetRun] = yesNo(flags1 & ConfigImage::WAIT_FOR_TARGET_TEST);
    // Chaining takes precedence, so a chained project's picture does not tell whether its
    // companion file exists.
    if (collection.IsChainnedProject(n))
        row.picture = picChained;
    else
        row.picture = QFileInfo(companion).isFile() ? picCompanion : picNoCompanion;
    m_rows.push_back(std::move(row));
}

int SelectProjectState::SelectProject(const QString &id) const
{
    // An id without an underscore is compared whole, and case counts. "AB12_3" finds a row
    // "AB12_7", as both reduce to "AB12". An empty id would match a row whose key is empty;
    // Display does not pass one.
    const QString key = id.section(QLatin1Char('_'), 0, 0);
    for (std::size_t r = 0; r < m_rows.size(); ++r)
        if (m_rows[r].texts[colUniqueId].section(QLatin1Char('_'), 0, 0) == key)
            return int(r);
    return -1;
}

SelectProjectState::Look SelectProjectState::look(int row, bool selected) const
{
    // The range check lets row 0 ask about row -1. If row 3 is chained, rows 3 and 4 turn red, row
    // 4 because it looks back at row 3.
    auto chained = [this](int r) { return r >= 0 && r < int(m_rows.size()) && m_rows[std::size_t(r)].picture == picChained; };
    Look out;
    out.text = chained(row) || chained(row - 1) ? QColor(Qt::red) : QColor(Qt::black);
    if (row % 2 == 1 && !selected)
        out.background = QColor(240, 240, 240);
    return out;
}

SelectProjectState::OkAction SelectProjectState::okAction(int selectedRow, bool targetRunOnly, bool skipTypeCheck) const
{
    if (selectedRow < 0 || selectedRow >= int(m_rows.size()))
        return OkAction::Nothing;
    // Comes after the range check and before the type check, so it lifts the target run rule but
    // never accepts a missing row.
    if (skipTypeCheck)
        return OkAction::Accept;
    if (targetRunOnly && m_rows[std::size_t(selectedRow)].texts[colTargetRun] == kNo)
        return OkAction::WrongType;
    return OkAction::Accept;
}

// A row out of range, such as the -1 of an empty selection, gives a default Choice with empty
// texts, false and 0.
SelectProjectState::Choice SelectProjectState::choice(int row) const
{
    Choice out;
    if (row < 0 || row >= int(m_rows.size()))
        return out;
    const QStringList &texts = m_rows[std::size_t(row)].texts;
    out.uniqueId = texts[colUniqueId];
    const QString path = texts[colPath];
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    // The slash is kept: "C:/work/demo.BRIX" gives "C:/work/". A path without a slash gives an
    // empty folder.
    out.folder = slash < 0 ? QString() : path.left(slash + 1);
    out.endsInProgrammingMode = texts[colEndsInProgMode] == kYes;
    // Reads the number back from the cell text, with the prefix deciding the base: "0x1F4" is
    // parsed as "1F4" in base 16 and gives 500, while "500" is read as decimal.
    QString signature = texts[colSignature];
    bool ok = false;
    if (signature.startsWith(QLatin1String("0x"), Qt::CaseInsensitive))
        out.signature = signature.mid(2).toLongLong(&ok, 16);
    else
        out.signature = signature.toLongLong(&ok, 10);
    // Text that is no number, or a hex value above 0x7FFFFFFFFFFFFFFF, which toLongLong rejects,
    // gives 0. The caller cannot tell this from a real signature of 0.
    if (!ok)
        out.signature = 0;
    return out;
}
