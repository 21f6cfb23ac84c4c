// The Brother print: the object value list of one unit and the template document that
// takes it.

#include "jobs/BrotherPrint.h"

#include "engine/BrixScript.h"
#include "engine/PellState.h"
#include "engine/RecordOps.h"
#include "platform/Paths.h"

#include <QFileInfo>

#include <exception>

namespace {

// The closing carriage return sets this text apart from the exception's own, which PrintTemplate
// appends.
const QString kCreateFailed = QStringLiteral(
    "ERROR - Failed to create Brother bPAC Document, please check Brother bPAC SDK is installed.\r");

} // namespace

std::unique_ptr<BrotherDocument> createBrotherDocument()
{
    throw std::runtime_error(BrotherUnavailableText);
}

// Failures come back as false with a message, including whatever the factory or the document
// throws, so callers need no handler of their own for these.
bool PrintTemplate(const QString &printer, const QString &templateFile, const QStringList &values,
                   QString &message, const BrotherDocumentFactory &factory)
{
    try {
        const std::unique_ptr<BrotherDocument> document = factory();
        // A factory that returns nothing is treated like one that throws: the catch below turns
        // both into the same kind of message.
        if (!document)
            throw std::runtime_error(BrotherUnavailableText);
        if (!document->Open(templateFile)) {
            message = QStringLiteral("ERROR - Failed to open template '") + templateFile + QLatin1Char('\'');
            return false;
        }
        if (!document->SetPrinter(printer, true)) {
            message = QStringLiteral("ERROR - Failed to find specified printer '") + printer + QLatin1Char('\'');
            return false;
        }
        for (const QString &line : values) {
            // Only the first '=' separates, so "SN=A=1" sets object SN to "A=1". A line without
            // '=' is a name with an empty value and writes nothing.
            const qsizetype eq = line.indexOf(QLatin1Char('='));
            const QString name = eq < 0 ? line : line.left(eq);
            const QString value = eq < 0 ? QString() : line.mid(eq + 1);
            BrotherObject *object = document->GetObject(name);
            // An empty value leaves the text the template was designed with.
            if (object && !value.isEmpty())
                object->setText(value);
        }
        // Printing starts only after all values are set. An exception in any of these calls skips
        // the rest, and the document is then released by its unique_ptr.
        document->StartPrint(QStringLiteral("Label Printing"), 0);
        document->PrintOut(1, 0);
        document->EndPrint();
        document->Close();
        return true;
    } catch (const std::exception &e) {
        message = kCreateFailed + QString::fromLocal8Bit(e.what());
    } catch (...) {
        message = kCreateFailed;
    }
    return false;
}

BrotherPrinting::BrotherPrinting(TBrixScript &engine) : m_engine(engine) {}

bool BrotherPrinting::BrotherPrint(int channel, const QString &printer, const QString &templ, MacroList macros,
                                   QString &message)
{
    // The analyser's reprint of a stored label has no channel, and its text is a Zebra
    // label: there is no template to print and no record to read.
    if (channel < 0 || channel >= TBrixScript::MaxChannels) {
        message = QStringLiteral("Failed to find printing template file ") + templ;
        return false;
    }
    // An empty template name skips the search and leaves an empty path, which the file check below
    // refuses.
    const QString path = templ.isEmpty() ? QString() : Paths::findFile(m_engine.ScriptPath, templ);
    if (!QFileInfo(path).isFile()) {
        message = QStringLiteral("Failed to find printing template file ") + path;
        return false;
    }

    const PellState *frame = m_engine.ChannelFrames[size_t(channel)];
    const int id = frame ? frame->GetId() : -1;
    // A channel without a frame has id -1; that and an id of 0 both count as having no record, and
    // the macro values are then printed as they stand.
    const bool hasRecord = id > 0;
    QStringList values;
    for (const QString &line : std::as_const(macros)) {
        const qsizetype eq = line.indexOf(QLatin1Char('='));
        const QString name = eq < 0 ? line : line.left(eq);
        const QString value = eq < 0 ? QString() : line.mid(eq + 1);
        QString text;
        if (!hasRecord) {
            text = value;
        } else {
            // A value that cannot be read prints as an empty object; the label still goes.
            QString reason;
            // The emptied text reaches PrintTemplate as "NAME=", which it skips, so the object
            // keeps the text designed into the template.
            if (!m_engine.records().GetWriteData(channel, text, value, reason))
                text.clear();
        }
        values << name + QLatin1Char('=') + text;
    }
    macros.clear();

    int bad = 0;
    // This has to run before the verdict is built, because the verdict below is chosen by bad: a
    // count of 2 puts "Programming FAILED" ahead of the summary.
    const QString summary = hasRecord ? m_engine.records().GetTestResultsSummary(id, bad) : QString();
    // These entries follow the macros, and PrintTemplate sets values in list order, so they win
    // over a macro that uses the same name.
    values << QStringLiteral("%ID%=") + QString::number(id);
    values << QStringLiteral("%TESTSUMMARY%=")
                  + (bad > 0 ? QStringLiteral("Programming FAILED\n") : QStringLiteral("Programming PASSED\n"))
                  + summary;
    values << QStringLiteral("%DATE%=") + FormatDateTime(QStringLiteral("c"), Now(), Locale);
    // The member factory is passed on explicitly; the default argument would bypass one that had
    // been put in its place.
    return PrintTemplate(printer, path, values, message, DocumentFactory);
}
