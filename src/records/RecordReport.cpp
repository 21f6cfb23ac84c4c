/*
 * Builds the diagnostic report of one record as text in memory and puts it on disk in one step.
 * LogInfoToText opens the output, then writeHeader and writeRecord append lines to a ReportWriter,
 * whose queries come back as ReportRows copies that the section functions turn into labelled
 * lines. Trouble in the database part travels as a ReportStop exception: the batch line and the
 * test results catch their own, the rest reaches LogInfoToText, which keeps the text gathered so
 * far. Line ends and code page are converted once, after the text is complete, so section code
 * ends its lines with a plain "\n".
 */
#include "records/RecordReport.h"

#include "platform/AtomicFile.h"
#include "platform/UtilsVCL.h"
#include "platform/CodePage.h"
#include "records/DModule.h"
#include "records/RecordStore.h"
#include "records/TestResults.h"

#include <QSqlError>
#include <QSqlQuery>

#include <cmath>

namespace {

const QString kCreateFailed = QStringLiteral("Failed to create report file in location ");
// The day put under a null or a bare time of day in ReportRows::dateTime. The callers here take
// just the time of the result, so this date does not reach the report.
const QDate kDayZero(1899, 12, 30);

// Text forms the Windows record layer stored date-times in, and those our own writes use.
QDateTime parseDateTime(const QString &text)
{
    const QString t = text.trimmed();
    // A text that does not fit a form gives an invalid QDateTime, so the forms are tried in turn
    // and the first fit wins.
    for (Qt::DateFormat f : {Qt::ISODateWithMs, Qt::ISODate}) {
        const QDateTime dt = QDateTime::fromString(t, f);
        if (dt.isValid())
            return dt;
    }
    // A date without a time reads as midnight, which dateTimeText then shows as the date alone.
    for (const char *f : {"yyyy-MM-dd HH:mm:ss.zzz", "yyyy-MM-dd HH:mm:ss", "yyyy-MM-dd"}) {
        const QDateTime dt = QDateTime::fromString(t, QLatin1String(f));
        if (dt.isValid())
            return dt;
    }
    // An invalid value tells the caller that no form fitted: ReportRows::text then shows the
    // stored text as it is, while ReportRows::dateTime throws ReportStop.
    return {};
}

// Zero is tested by itself because it would fail the lower bound of 1e-5. So 12.5 and 0.00002 take
// the 'f' form, while 1e15, 0.000001 and values that are not finite take the 'g' form.
QString numberText(double value)
{
    // Plain digits up to fifteen places, as the Windows program showed a floating value.
    if (value == 0 || (std::fabs(value) >= 1e-5 && std::fabs(value) < 1e15))
        return QString::number(value, 'f', QLocale::FloatingPointShortest);
    return QString::number(value, 'g', QLocale::FloatingPointShortest);
}

// The unit is added whether or not there is a value, so a null voltage gives the label followed by
// " V". Units bring their own leading blank.
QString line(const QString &label, const QString &value, const QString &unit = {})
{
    return label + value + unit + QLatin1Char('\n');
}

// The signature lines: the device signature, and the JTAG ID after a comma when there is one.
void writeSignature(ReportWriter &out, const QString &text)
{
    // Without a comma the whole text is the signature. A comma in first place does not split it
    // either, since the test asks for position 1 or later; "AB,CD" gives the signature "AB" and
    // the JTAG ID "0xCD".
    QString signature = text;
    QString jtag;
    if (text.indexOf(QLatin1Char(',')) >= 1) {
        signature = gGetWord(text, 1, QStringLiteral(","));
        jtag = QStringLiteral("0x") + gGetWord(text, 2, QStringLiteral(","));
    }
    out.write(line(QStringLiteral("Signature Read:\t"), signature));
    // Once a comma was found, jtag holds at least the "0x" prefix, so this asks whether the text
    // was split.
    if (!jtag.isEmpty())
        out.write(line(QStringLiteral("JTAGID Read:\t"), jtag));
}

void writeTestResults(ReportWriter &out, int id)
{
    // The rows come sorted by End_date. A ReportStop from here on is caught in writeRecord, which
    // goes on with the next section; lines already added stay in the report.
    const ReportRows tests = out.rows(QStringLiteral("VATestResults"), QStringLiteral("ID"), id,
                                      QStringLiteral("End_date"));
    // Leaving before the title is written keeps an empty section out of the report.
    if (tests.count() == 0)
        return;
    out.section(QStringLiteral("Test Results.\n"));
    // The counts need a pass of their own because the summary stands above the rows. Both passes
    // read the same fetched copy, so the figures agree with the lines below them.
    TestResults::Counts counts;
    for (int i = 0; i < tests.count(); ++i)
        counts.add(tests.text(i, QStringLiteral("Result")));
    out.write(QStringLiteral("Summary:  Passed:%1, Failed:%2, Skipped:%3\n")
                  .arg(counts.passed)
                  .arg(counts.failed)
                  .arg(counts.skipped));
    // The order of the names is the order of the tab-separated fields.
    static const char *const columns[] = {"TestTag", "Result", "TestName", "ValueDescription", "ValueEntered",
                                          "Comments"};
    for (int i = 0; i < tests.count(); ++i) {
        // A row is joined in full before it is written, so a column that the table lacks stops the
        // section between two lines and leaves no half line behind.
        QStringList fields;
        for (const char *c : columns)
            fields << tests.text(i, QLatin1String(c));
        out.write(fields.join(QLatin1Char('\t')) + QLatin1Char('\n'));
    }
}

// One block per auto-programmed project (database version 23 on).
void writeProgDiagnostics(ReportWriter &out, int id)
{
    // A record without rows here gets no block at all, unlike writeProgInfoDiagnostics, which
    // writes its labels even when its row is missing.
    const ReportRows rows = out.rows(QStringLiteral("ProgDiagnostics"), QStringLiteral("Id"), id);
    for (int i = 0; i < rows.count(); ++i) {
        // Reads from the row of this pass. A column that the table lacks throws ReportStop, and as
        // nothing in this function catches it, the report ends at that line.
        auto text = [&](const char *column) { return rows.text(i, QLatin1String(column)); };
        out.banner(QStringLiteral("Auto-Programming Diagnostic Info:\n"));
        out.write(line(QStringLiteral("Project Name:\t"), text("Project_Name")));
        out.write(line(QStringLiteral("Status:\t\t"), text("Status")));
        out.write(line(QStringLiteral("Message:\t"), text("Message")));
        // Info and the diagnostic bytes are left out when empty, whereas the measurements below
        // keep their label without a value.
        const QString info = text("Diagnostic_Info");
        if (!info.isEmpty())
            out.write(line(QStringLiteral("Info:\t\t"), info));
        const QString bytes = text("Read_Diagnostics_Memo");
        if (!bytes.isEmpty()) {
            out.section(QStringLiteral("Diagnostic Bytes:\n"));
            out.write(bytes + QStringLiteral("\n\n"));
        }
        out.banner(QStringLiteral("Signature and Voltage Measurements:\n"));
        // The signature column is optional: asking has() first avoids the exception that text()
        // would throw for a missing column.
        if (rows.has(QStringLiteral("Signature")))
            writeSignature(out, text("Signature"));
        out.write(line(QStringLiteral("Target Voltage:\t"), text("Target_Voltage"), QStringLiteral(" V")));
        out.write(line(QStringLiteral("Target Current:\t"), text("Target_Current"), QStringLiteral(" mA")));
        out.write(line(QStringLiteral("Target Connect Voltage:\t"), text("V_Target_Sense_On"), QStringLiteral(" V")));
        out.write(
            line(QStringLiteral("Target Disconnect Voltage:\t"), text("V_Target_Sense_Off"), QStringLiteral(" V")));
        out.section(QStringLiteral("Programming Times:\n"));
        // The script time is held as a date-time of which just the time of day counts. A null
        // prints as midnight in the short time format; a text that reads as no date-time ends the
        // report here.
        const QString scriptTime = out.formats().shortTimeText(rows.dateTime(i, QStringLiteral("Script_Time")).time());
        out.write(line(QStringLiteral("Total Script Time:\t\t"), scriptTime, QStringLiteral(" s")));
        out.write(line(QStringLiteral("Pre Current:\t\t\t"), text("Pre_Current"), QStringLiteral(" mA")));
        out.write(line(QStringLiteral("Supply Current:\t\t\t"), text("Supply_Current"), QStringLiteral(" mA")));
        out.write(line(QStringLiteral("Flash Time:\t\t\t"), text("Flash_Time"), QStringLiteral(" ms")));
        out.write(line(QStringLiteral("Worst Flash Time:\t\t"), text("W_Flash_Time"), QStringLiteral(" ms")));
        out.write(line(QStringLiteral("Eeprom Time:\t\t\t"), text("Eeprom_Time"), QStringLiteral(" ms")));
        out.write(line(QStringLiteral("Worst Eeprom Time:\t\t"), text("W_Eeprom_Time"), QStringLiteral(" ms")));
        out.write(line(QStringLiteral("Total Eeprom Time:\t\t"), text("Total_Time"), QStringLiteral(" ms")));
        out.write(line(QStringLiteral("Auto Prog Retry:\t\t"), text("Auto_Prog_Retry")));
        out.write(line(QStringLiteral("Auto Flash Retry:\t\t"), text("Auto_Flash_Retry")));
        out.write(line(QStringLiteral("Auto Eeprom Retry:\t\t"), text("Auto_Eeprom_Retry")));
    }
}

// The project lines of the older layout. Their unit texts stand as the Windows program
// wrote them, "s" and "ss" of project 2 included.
struct ProjectLine
{
    // Filled in with arg(), so it needs exactly one %1 place.
    const char *label; // %1: the project's number
    // "Flash_Time_" becomes Flash_Time_1 for the first project and Flash_Time_2 for the second.
    const char *column; // the number follows
    // The unit for project 1, where unit2 serves project 2. An empty text stands for a plain
    // count.
    const char *unit1;
    const char *unit2;
};

// The order here is the order of the lines in the report. An entry is read for both projects, so
// its column must exist with the suffix 1 and with 2; a missing one ends the report.
const ProjectLine kProjectLines[] = {
    {"Pre Current %1:\t\t\t", "Pre_Current_", " mA", " mA"},
    {"Supply Current %1:\t\t", "Supply_Current_", " mA", " mA"},
    {"Flash Time %1:\t\t\t", "Flash_Time_", " ms", " s"},
    {"Worst Flash Time %1:\t\t", "W_Flash_Time_", " ms", " ss"},
    {"Eeprom Time %1:\t\t\t", "Eeprom_Time_", " ms", " ms"},
    {"Worst Eeprom Time %1:\t\t", "W_Eeprom_Time_", " ms", " ms"},
    {"Total Eeprom Time %1:\t\t", "Total_Time_", " ms", " ms"},
    {"Auto Prog Retry %1:\t\t", "Auto_Prog_Retry_", "", ""},
    {"Auto Flash Retry %1:\t\t", "Auto_Flash_Retry_", "", ""},
    {"Auto Eeprom Retry %1:\t\t", "Auto_Eeprom_Retry_", "", ""},
};

// The project name comes from the main table's record and the measurements from the proginfo row,
// so the caller has to pass values of the same record.
void writeAutoProgram(ReportWriter &out, const ReportRows &info, int n, const QString &project)
{
    out.section(QStringLiteral("Auto Program %1:\n").arg(n));
    // A null name arrives as the empty text, because ReportRows::text maps it so. The literal
    // "(null)" counts as no project too, and the measurement lines are then skipped.
    if (project.isEmpty() || project == QLatin1String("(null)")) {
        out.write(QStringLiteral("None\n"));
        return;
    }
    out.write(line(QStringLiteral("Project %1 Name:\t\t\t").arg(n), project));
    // For n = 2 the entry for flash time prints "Flash Time 2:" with the value of Flash_Time_2 and
    // the unit2 text.
    for (const ProjectLine &p : kProjectLines)
        out.write(line(QString::fromLatin1(p.label).arg(n), info.text(0, QLatin1String(p.column) + QString::number(n)),
                       QLatin1String(n == 1 ? p.unit1 : p.unit2)));
}

// One block from the record's proginfo row (before database version 23, and when the
// version is unknown).
void writeProgInfoDiagnostics(ReportWriter &out, int id, const QString &autoProgram1, const QString &autoProgram2)
{
    // Only row 0 is used. Without a row, columns that exist read as empty and the block is still
    // written with bare labels.
    const ReportRows info = out.rows(QStringLiteral("proginfo"), QStringLiteral("Id"), id);
    auto text = [&](const char *column) { return info.text(0, QLatin1String(column)); };
    out.write(QStringLiteral("\n"));
    const QString diagnostics = text("Diagnostic_Info");
    if (!diagnostics.isEmpty()) {
        out.banner(QStringLiteral("Diagnostic Info:\n"));
        out.write(diagnostics + QStringLiteral("\n\n"));
    }
    // The columns asked for with has() may be missing from the table and then cost just their own
    // line. The others in this function are required.
    if (info.has(QStringLiteral("Read_Diagnostics"))) {
        const QString bytes = text("Read_Diagnostics");
        if (!bytes.isEmpty()) {
            out.section(QStringLiteral("Diagnostic Bytes:\n"));
            out.write(bytes + QStringLiteral("\n\n"));
        }
    }
    out.banner(QStringLiteral("Signature and Voltage Measurements:\n"));
    if (info.has(QStringLiteral("Signature")))
        writeSignature(out, text("Signature"));
    if (info.has(QStringLiteral("Target_Voltage")))
        out.write(line(QStringLiteral("Target Voltage:\t"), text("Target_Voltage"), QStringLiteral(" V")));
    if (info.has(QStringLiteral("Target_Current")))
        out.write(line(QStringLiteral("Target Current:\t"), text("Target_Current"), QStringLiteral(" mA")));
    // Both sense voltages are read without a has() test, so a table that lacks one of them ends
    // the report before the programming times.
    out.write(line(QStringLiteral("Target Connect Voltage:\t"), text("V_Target_Sense_On"), QStringLiteral(" V")));
    out.write(line(QStringLiteral("Target Disconnect Voltage:\t"), text("V_Target_Sense_Off"), QStringLiteral(" V")));
    out.section(QStringLiteral("Programming Times:\n"));
    const QString scriptTime = out.formats().shortTimeText(info.dateTime(0, QStringLiteral("Script_Time")).time());
    out.write(line(QStringLiteral("Total Script Time:\t\t"), scriptTime, QStringLiteral(" s")));
    writeAutoProgram(out, info, 1, autoProgram1);
    writeAutoProgram(out, info, 2, autoProgram2);
}

void writeMacAddress(ReportWriter &out, int id)
{
    const ReportRows mac = out.rows(QStringLiteral("MACAddress"), QStringLiteral("ID"), id);
    // A record without an address gets no banner. When there are several rows, the first one the
    // query returned is shown.
    if (mac.count() == 0)
        return;
    out.banner(QStringLiteral("MAC Address:\n"));
    out.write(line(QStringLiteral("Address:\t\t\t"), mac.text(0, QStringLiteral("MAC_Address"))));
    out.write(line(QStringLiteral("Label:\t\t\t\t"), mac.text(0, QStringLiteral("Label"))));
    out.write(line(QStringLiteral("Pass:\t\t\t\t"), mac.text(0, QStringLiteral("Pass"))));
    out.write(line(QStringLiteral("Product ID:\t\t\t"), mac.text(0, QStringLiteral("Product_ID"))));
}

// Runs before the try block in LogInfoToText, so a ReportStop thrown in here would leave that
// function. It makes no ReportWriter query for that reason to arise; keep table reads in
// writeRecord.
void writeHeader(ReportWriter &out, Tdm &dm, int id, const ReportInputs &in)
{
    out.write(QStringLiteral("Corvane: Programming Script - Single Iteration Diagnostic Report.\n"));
    out.write(QStringLiteral("Vantora\n"));
    out.write(in.applicationTitle + QStringLiteral(" - ") + in.versionText + QLatin1Char('\n'));
    out.write(line(QStringLiteral("Created: "), in.formats.dateTimeText(in.created)));
    out.write(QStringLiteral("\n"));
    out.banner(QStringLiteral("Database Info:\n"));
    // Without a connection string the database lines are dropped, but the banner and the record id
    // still follow.
    if (!dm.ConnectionString().isEmpty()) {
        TDBInfo info;
        // The provider is taken from the configured string, while the other branch prints the
        // string that the data module holds.
        GetDatabaseInfo(in.configuredConnectionString, info);
        if (info.ProviderName.contains(QLatin1String("Jet"))) {
            out.write(line(QStringLiteral("Database Type:\t\t\t"), info.ProviderName));
            out.write(line(QStringLiteral("Database Path:\t\t\t"), info.DataSource));
        } else {
            // The report is a readable text file, so the string passes through
            // RemoveConnectionPassword before it is added.
            out.write(line(QStringLiteral("Database Alias:\t\t"), RemoveConnectionPassword(dm.ConnectionString())));
        }
    }
    out.write(QStringLiteral("Database Record ID:\t\t****%1****\n").arg(id));
}

// Everything after the record id line; ReportStop ends it where it is.
void writeRecord(ReportWriter &out, Tdm &dm, int id, const ReportInputs &in)
{
    // Read ahead of the main table, although its three values are printed further down under the
    // programmer heading. A database without this table therefore ends the report right after the
    // record id.
    const ReportRows progInfo = out.rows(QStringLiteral("ProgInfo"), QStringLiteral("Id"), id);
    const QString progType = progInfo.text(0, QStringLiteral("ProgType"));
    const QString serial = progInfo.text(0, QStringLiteral("Serial"));
    const QString firmware = progInfo.text(0, QStringLiteral("Firmware"));

    // An id that matches no row does not stop the report: the required columns read as empty and
    // their lines carry just the label.
    const ReportRows record = out.rows(in.mainTable, QStringLiteral("Id"), id);
    auto text = [&](const char *column) { return record.text(0, QLatin1String(column)); };
    // The order of the two tests matters, because isNull() throws ReportStop for a column that the
    // table lacks.
    auto present = [&](const char *column) {
        return record.has(QLatin1String(column)) && !record.isNull(0, QLatin1String(column));
    };
    out.write(line(QStringLiteral("Update Date:\t\t\t"), text("Update_date")));

    out.section(QStringLiteral("Script Info:\n"));
    out.write(line(QStringLiteral("Script Name:\t\t\t"), text("Script_Name")));
    out.write(line(QStringLiteral("Script Status:\t\t\t"), text("Status")));
    out.write(line(QStringLiteral("Base Project:\t\t\t"), text("ProjectName")));
    // The text is read before write() runs, so when the column is missing nothing of the line has
    // been added yet.
    try {
        out.write(line(QStringLiteral("Batch Id:\t\t\t"), text("Batch_id")));
    } catch (const ReportStop &) {
        // Older main tables have no batch column; the report goes on without the line.
    }
    if (present("orig_barcode"))
        out.write(line(QStringLiteral("Original Barocde:\t\t"), text("orig_barcode")));
    out.write(line(QStringLiteral("Barcode Value:\t\t\t"), text("Barcode")));
    // The column name doubles as the label, as in "Barcode1 Value:". A barcode that is null or has
    // no column gets no line.
    for (const char *column : {"Barcode1", "Barcode2", "Barcode3"})
        if (present(column))
            out.write(line(QLatin1String(column) + QStringLiteral(" Value:\t\t\t"), text(column)));

    out.section(QStringLiteral("Programmer  Info:\n"));
    // Kept for later: this value is also the key of the projects query below.
    const QString brix = text("Brix");
    out.write(line(QStringLiteral("Brix Name/Channel:\t\t"), brix));
    out.write(line(QStringLiteral("Programmer Type::\t\t"), progType));
    out.write(line(QStringLiteral("Serial No:\t\t\t"), serial));
    out.write(line(QStringLiteral("Firmware Version:\t\t"), firmware));
    // Both names are used again by writeProgInfoDiagnostics, which decides from them whether a
    // project has measurements to show.
    const QString autoProgram1 = text("AutoProgram1");
    const QString autoProgram2 = text("AutoProgram2");
    out.write(line(QStringLiteral("AutoProgram1 Unique ID:\t\t"), autoProgram1));
    out.write(line(QStringLiteral("AutoProgram2 Unique ID:\t\t"), autoProgram2));
    // Unlike the first two, this column may be missing; its line is written in either case, with
    // an empty value if need be.
    const QString autoProgram3 = present("AutoProgram3") ? text("AutoProgram3") : QString();
    out.write(line(QStringLiteral("AutoProgram3 Unique ID:\t\t"), autoProgram3));
    out.write(line(QStringLiteral("Flash CRC:\t\t\t"), text("Flash_CRC")));
    out.write(line(QStringLiteral("EEPROM CRC:\t\t\t"), text("EEPROM_CRC")));

    out.section(QStringLiteral("Programmer Status/Error Message:\n"));
    out.write(line(QStringLiteral("Current Script Line:\t\t"), text("Current_Line")));
    out.write(line(QStringLiteral("System Status:\t\t\t"), text("System_Status")));
    out.write(line(QStringLiteral("System Error:\t\t\t"), text("System_Error")));
    out.write(line(QStringLiteral("System Message:\t\t\t"), text("System_Message")));
    out.write(line(QStringLiteral("Error Message:\t\t\t"), text("Error_Message")));

    // The version steers what follows: 12 skips the test results, 13 to 22 have them along with
    // the older proginfo block, and from 23 on the ProgDiagnostics blocks take that block's place.
    const int version = dm.GetDatabaseVersion();
    if (version > 12) {
        // Caught here so that trouble with the test results does not cost the sections after them.
        try {
            writeTestResults(out, id);
        } catch (const ReportStop &stop) {
            qCInfo(lcRecords).noquote() << "report of record" << id << "without its test results:" << stop.reason;
        }
    }
    // Calling an unset std::function would throw, hence the test. A ReportStop that leaves this
    // call ends the report.
    if (in.zwaveSections)
        in.zwaveSections(out, id, version);

    out.section(QStringLiteral("Programming Projects resident in the programmer FLASH Memory Store:.\n"));
    // Looked up by programmer, not by record: the list shows what the table holds for it when the
    // report is written.
    const ReportRows projects = out.rows(QStringLiteral("projects"), QStringLiteral("Brix"), brix);
    for (int i = 0; i < projects.count(); ++i)
        out.write(projects.text(i, QStringLiteral("Project_Name")) + QLatin1Char('\n'));

    if (version >= 23)
        writeProgDiagnostics(out, id);
    else
        writeProgInfoDiagnostics(out, id, autoProgram1, autoProgram2);
    writeMacAddress(out, id);
}

} // namespace

ReportFormats ReportFormats::system()
{
    // The formats are read once. The writer and its results carry copies, so one report keeps one
    // style even if the system settings change while it is being made.
    const QLocale locale = QLocale::system();
    ReportFormats f;
    f.shortDate = locale.dateFormat(QLocale::ShortFormat);
    f.longTime = longTimeFormat(locale);
    f.shortTime = locale.timeFormat(QLocale::ShortFormat);
    f.names = locale;
    return f;
}

QString ReportFormats::dateTimeText(const QDateTime &value) const
{
    QString text = names.toString(value.date(), shortDate);
    // The comparison goes down to the millisecond, so 00:00:00.001 still shows its time.
    if (value.time() != QTime(0, 0))
        text += QLatin1Char(' ') + names.toString(value.time(), longTime);
    return text;
}

QString ReportFormats::shortTimeText(const QTime &value) const
{
    return names.toString(value, shortTime);
}

bool ReportRows::has(const QString &column) const
{
    // Looks at the shape of the result and not at a row, so the answer holds for an empty result
    // too.
    for (int i = 0; i < m_shape.count(); ++i)
        if (m_shape.fieldName(i).compare(column, Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

QVariant ReportRows::value(int row, const QString &column) const
{
    // The column is settled before the row: an unknown name throws even when there are no rows,
    // while a known one with a row out of range gives an invalid value that isNull() and text()
    // treat as null.
    for (int i = 0; i < m_shape.count(); ++i) {
        if (m_shape.fieldName(i).compare(column, Qt::CaseInsensitive) != 0)
            continue;
        if (row < 0 || row >= m_rows.size())
            return QVariant();
        return m_rows.at(row).value(i);
    }
    throw ReportStop{QStringLiteral("no column ") + column};
}

bool ReportRows::isNull(int row, const QString &column) const
{
    return value(row, column).isNull();
}

QString ReportRows::text(int row, const QString &column) const
{
    const QVariant v = value(row, column);
    if (v.isNull())
        return {};
    // Drivers hand back the same column in different types, so the form depends on the type of the
    // value that arrived.
    switch (v.metaType().id()) {
    case QMetaType::QDateTime:
        return m_formats.dateTimeText(v.toDateTime());
    case QMetaType::QDate:
        // With midnight added, dateTimeText shows the date and no time.
        return m_formats.dateTimeText(QDateTime(v.toDate(), QTime(0, 0)));
    case QMetaType::QTime:
        return m_formats.names.toString(v.toTime(), m_formats.longTime);
    case QMetaType::Double:
    case QMetaType::Float:
        return numberText(v.toDouble());
    default:
        break;
    }
    // Left for this point are texts, integers and other types. A text is read as a date only in a
    // column declared as one, so a name or serial number that looks like a date stays as it is.
    const QString raw = v.toString();
    // SQLite hands date-times back as the text they were stored as.
    if (m_dateColumns.contains(column.toLower())) {
        const QDateTime dt = parseDateTime(raw);
        if (dt.isValid())
            return m_formats.dateTimeText(dt);
    }
    // A date column whose text fits no known form is shown as stored instead of ending the report.
    return raw;
}

QDateTime ReportRows::dateTime(int row, const QString &column) const
{
    const QVariant v = value(row, column);
    if (v.isNull())
        return QDateTime(kDayZero, QTime(0, 0));
    // A date-time and a time are taken as they come. Other types, a plain date among them, go
    // through their text form; a date gives "2024-05-01" and so midnight of that day.
    if (v.metaType().id() == QMetaType::QDateTime)
        return v.toDateTime();
    if (v.metaType().id() == QMetaType::QTime)
        return QDateTime(kDayZero, v.toTime());
    const QDateTime dt = parseDateTime(v.toString());
    // Stricter than text(): a time has to be formatted from the result, so there is no raw text to
    // fall back on.
    if (!dt.isValid())
        throw ReportStop{column + QStringLiteral(" is no date-time: ") + v.toString()};
    return dt;
}

void ReportWriter::rule()
{
    m_text += QString(64, QLatin1Char('-')) + QLatin1Char('\n');
}

void ReportWriter::banner(const QString &title)
{
    // Adds no line end of its own, so the title must bring its "\n" or the lower rule would stick
    // to it.
    rule();
    m_text += title;
    rule();
}

void ReportWriter::section(const QString &title)
{
    m_text += QLatin1Char('\n');
    banner(title);
}

ReportRows ReportWriter::rows(const QString &table, const QString &keyColumn, const QVariant &key,
                              const QString &orderColumn)
{
    return select(table, keyColumn, key, orderColumn, {});
}

ReportRows ReportWriter::rowsWithout(const QString &table, const QString &keyColumn, const QVariant &key,
                                     const std::function<bool(const QString &column)> &leaveOut)
{
    return select(table, keyColumn, key, {}, leaveOut);
}

ReportRows ReportWriter::select(const QString &table, const QString &keyColumn, const QVariant &key,
                                const QString &orderColumn,
                                const std::function<bool(const QString &column)> &leaveOut)
{
    RecordSql sql(m_dm);
    QString error;
    // The lookup opens the connection when needed, so a database that cannot be reached also
    // arrives here as an error text.
    const std::optional<TableInfo> t = sql.table(table, error);
    if (!t)
        throw ReportStop{error};
    const ColumnInfo *keyCol = t->column(keyColumn);
    if (!keyCol)
        throw ReportStop{QStringLiteral("no column %1 in %2").arg(keyColumn, t->name)};
    // The star is used while no filter is set. With a filter the kept columns are named one by
    // one, in the table's own order.
    QString columns = QStringLiteral("*");
    if (leaveOut) {
        QStringList kept;
        for (const ColumnInfo &c : t->columns)
            if (!leaveOut(c.name))
                kept << sql.quote(c.name);
        columns = kept.join(QStringLiteral(", "));
    }
    // Identifiers cannot be bound as parameters, so the catalogue's spelling is quoted into the
    // text and the key alone is bound. Rows for key 7 of MACAddress come from SELECT * FROM
    // "MACAddress" WHERE "ID" = ? with 7 bound.
    QString statement = QStringLiteral("SELECT %1 FROM %2 WHERE %3 = ?")
                            .arg(columns, sql.quote(t->name), sql.quote(keyCol->name));
    if (!orderColumn.isEmpty()) {
        const ColumnInfo *orderCol = t->column(orderColumn);
        if (!orderCol)
            throw ReportStop{QStringLiteral("no column %1 in %2").arg(orderColumn, t->name)};
        statement += QStringLiteral(" ORDER BY ") + sql.quote(orderCol->name);
    }
    QSqlQuery q(m_dm.Database());
    // The rows are copied as they pass, so the query has no need to go back.
    q.setForwardOnly(true);
    // Lives until the function returns, so the time it reports includes fetching the rows.
    const ObservedStatement observed(statement, {key});
    if (!q.prepare(statement))
        throw ReportStop{q.lastError().text()};
    q.addBindValue(key);
    if (!q.exec())
        throw ReportStop{q.lastError().text()};
    ReportRows result;
    result.m_formats = m_formats;
    // Taken before the first next(), so the column names are known even when no row follows; has()
    // and value() rely on it.
    result.m_shape = q.record();
    while (q.next())
        result.m_rows << q.record();
    // Stored in lower case because text() looks a column up by its lower-case name.
    for (const ColumnInfo &c : t->columns)
        if (c.kind == ColumnInfo::DateTime)
            result.m_dateColumns.insert(c.name.toLower());
    return result;
}

bool LogInfoToText(Tdm *dm, int recordId, const QString &fileName, QString &message, const ReportInputs &in)
{
    if (!dm)
        return false;
    // The report replaces an earlier one of the same name where it lives, whole or not at all.
    AtomicFile file(fileName);
    // Opened before the database is asked, so a location that cannot be written fails without
    // running a query.
    if (!file.open()) {
        message = kCreateFailed + fileName + QLatin1Char('\n') + file.errorString();
        return false;
    }
    ReportWriter out(*dm, in.formats);
    writeHeader(out, *dm, recordId, in);
    try {
        writeRecord(out, *dm, recordId, in);
    } catch (const ReportStop &stop) {
        // What was written up to the stop stays in the writer, and the function carries on to save
        // it.
        qCInfo(lcRecords).noquote() << "report of record" << recordId << "ends early:" << stop.reason;
    }
    QString text = out.text();
    // Done once on the finished text: a second pass would put another carriage return before each
    // line feed.
    text.replace(QLatin1Char('\n'), QStringLiteral("\r\n"));
    const QByteArray bytes = CodePage::encodeWindows1252(text);
    // A report cut short by a full disk is no report.
    if (!file.write(bytes) || !file.commit()) {
        // Reached when either the write or the commit fails, and reported with the same wording as
        // a failed open.
        message = kCreateFailed + fileName + QLatin1Char('\n') + file.errorString();
        return false;
    }
    message.clear();
    return true;
}
