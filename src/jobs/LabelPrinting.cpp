// Label templates and printing options: template references, label files and the
// "Global Options" the printer choice comes from.

#include "jobs/LabelPrinting.h"

#include "engine/BrixScript.h"
#include "engine/GlobalOptions.h"
#include "engine/RecordOps.h"
#include "platform/UtilsVCL.h"

#include <QFileInfo>

Q_LOGGING_CATEGORY(lcLabels, "corvane.labels")

namespace {

// Each text serves twice: it is matched against a print line's reference and is the name looked up
// in GlobalProjectsList, so a change here affects both.
const QString kGlobalPass = QStringLiteral("GLOBAL_PRINT_PASS");
const QString kGlobalFail = QStringLiteral("GLOBAL_PRINT_FAIL");

} // namespace

LabelPrinting::LabelPrinting(TBrixScript &engine) : m_engine(engine) {}

int LabelPrinting::GetPrinterType() const
{
    // A configuration without the entry yields 0, so printing stays off until it is chosen.
    return m_engine.ReadGlobalInteger(GlobalOptions::OptionsSection, QStringLiteral("Printing"), 0);
}

QString LabelPrinting::GetParallelPrinterPort() const
{
    return m_engine.ReadGlobalString(GlobalOptions::OptionsSection, QStringLiteral("Parallel Port"),
                                     QStringLiteral("LPT1"));
}

QString LabelPrinting::GetPrinterName() const
{
    return m_engine.ReadGlobalString(GlobalOptions::OptionsSection, QStringLiteral("Brother Printer"), QString());
}

QString LabelPrinting::GetGlobalPrintingPassTemplate(int /*channel*/) const
{
    // The channel is ignored: all channels share one configured pass template, and an absent entry
    // gives an empty name.
    return m_engine.ReadGlobalString(GlobalOptions::OptionsSection, QStringLiteral("Printing Pass Template"),
                                     QString());
}

QString LabelPrinting::GetGlobalPrintingFailTemplate(int /*channel*/) const
{
    return m_engine.ReadGlobalString(GlobalOptions::OptionsSection, QStringLiteral("Printing Fail Template"),
                                     QString());
}

bool LabelPrinting::ExpandTemplate(int channel, const QString &reference, QString &templ, QString &message)
{
    if (reference.contains(QLatin1Char('@'))) {
        // Splitting at '@' makes the field word 2: "@UNIT.LABEL@" gives "UNIT.LABEL". Text before
        // the first '@' is ignored.
        const QString field = gGetWord(reference, 2, QStringLiteral("@")).trimmed();
        QString value;
        // Reading into a local value leaves templ and the production control file as they were
        // when the record cannot be read.
        if (!m_engine.records().GetWriteData(channel, value, field, message))
            return false;
        templ = value;
        m_engine.frame(channel).SetProductionControlFile(value);
        return true;
    }
    if (reference == kGlobalPass || reference == kGlobalFail) {
        // The run's own choice wins and the configured template is only the fallback. Both may be
        // empty, and the result is still true, so a caller cannot take true to mean that a
        // template was found.
        templ = ValueOfName(m_engine.GlobalProjectsList, reference);
        if (templ.isEmpty())
            templ = reference == kGlobalPass ? GetGlobalPrintingPassTemplate(channel)
                                             : GetGlobalPrintingFailTemplate(channel);
    }
    return true;
}

bool LabelPrinting::GenerateLabel(const QString &file, QString &text, QString &message)
{
    // Tested ahead of the read so that a missing file, or a folder of that name, gets a message
    // naming it instead of the reader's error text.
    if (!QFileInfo(file).isFile()) {
        message = QStringLiteral("ERROR - Failed to find label template ") + QuotedStr(file);
        return false;
    }
    QString error;
    if (!readControlFile(file, text, &error)) {
        message = QStringLiteral("Error opening printimng label - ") + error;
        return false;
    }
    return true;
}
