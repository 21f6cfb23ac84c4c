// Brother labels: the object value list of a unit, the document operations in order, the
// failures, and the station's own factory, which cannot make a document.

#include "jobs/BrotherPrint.h"
#include "jobs/LabelFiles.h"

#include "common/TestEngine.h"
#include "engine/PellState.h"
#include "engine/RecordOps.h"
#include "jobs/Jobs.h"

#include <QMap>

#include <stdexcept>

namespace {

using labeltest::LabelFiles;

// What a document was asked to do, one entry per operation.
struct DocumentLog
{
    QStringList calls;
    QMap<QString, QString> texts; // object name -> text written
};

// Stands in for a real label document and writes down what it is asked. The constructor's two
// flags are the answers Open and SetPrinter give, which lets a test choose the step that fails.
// The log belongs to the fixture, so it can still be read once the document is gone.
class RecordingDocument : public BrotherDocument
{
public:
    RecordingDocument(DocumentLog &log, QStringList objects, bool opens, bool printerFound)
        : m_log(log), m_opens(opens), m_printerFound(printerFound)
    {
        // The map owns the objects and its entries do not move, so a pointer from GetObject holds
        // as long as the document does. A name given twice keeps its first object.
        for (const QString &name : objects)
            m_objects.emplace(name, Object{name, log});
    }
    bool Open(const QString &file) override
    {
        m_log.calls << QStringLiteral("Open ") + file;
        return m_opens;
    }
    bool SetPrinter(const QString &name, bool fit) override
    {
        m_log.calls << QStringLiteral("SetPrinter ") + name + (fit ? QStringLiteral(" true") : QStringLiteral(" false"));
        return m_printerFound;
    }
    // Null for a name the template lacks. Lookups are not logged, so the call list shows only
    // texts really written.
    BrotherObject *GetObject(const QString &name) override
    {
        const auto it = m_objects.find(name);
        return it == m_objects.end() ? nullptr : &it->second;
    }
    void StartPrint(const QString &name, int options) override
    {
        m_log.calls << QStringLiteral("StartPrint %1 %2").arg(name).arg(options);
    }
    void PrintOut(int copies, int options) override { m_log.calls << QStringLiteral("PrintOut %1 %2").arg(copies).arg(options); }
    void EndPrint() override { m_log.calls << QStringLiteral("EndPrint"); }
    void Close() override { m_log.calls << QStringLiteral("Close"); }

private:
    struct Object : BrotherObject
    {
        Object(QString n, DocumentLog &l) : name(std::move(n)), log(l) {}
        // The call entry carries the name alone and the text goes into the map, so order and
        // content can be checked apart. A second write to the same object would replace the first
        // text.
        void setText(const QString &text) override
        {
            log.calls << QStringLiteral("Text ") + name;
            log.texts[name] = text;
        }
        QString name;
        DocumentLog &log;
    };

    DocumentLog &m_log;
    bool m_opens;
    bool m_printerFound;
    std::map<QString, Object> m_objects;
};

// A unit's record: field references give "value of " + the reference; "Bad.Field" cannot
// be read. The test summary is one failed line.
class UnitRecord : public RecordOps
{
public:
    using RecordOps::RecordOps;
    // The failing reference still fills value with "partial". A caller that ignored the result
    // would put that on the label, which the test with a record would notice.
    bool GetWriteData(int, QString &value, const QString &reference, QString &message) override
    {
        reads << reference;
        if (reference == QLatin1String("Bad.Field")) {
            value = QStringLiteral("partial");
            message = QStringLiteral("Field not found");
            return false;
        }
        value = QStringLiteral("value of ") + reference;
        return true;
    }
    QString GetTestResultsSummary(int recordId, int &badCount) override
    {
        summaries << recordId;
        badCount = 1;
        return QStringLiteral("VOLTS FAIL");
    }
    QStringList reads;
    QList<int> summaries;
};

// Puts the records in the engine's place for a scope.
class ScopedRecords
{
public:
    // The engine's own pointer is saved before the body replaces it. Declare this after the
    // records it installs: it is then destroyed first, and the engine is not left pointing at
    // records that are gone.
    ScopedRecords(TBrixScript &engine, RecordOps &records) : m_engine(engine), m_own(engine.services().records)
    {
        engine.services().records = &records;
    }
    ~ScopedRecords() { m_engine.services().records = m_own; }
    ScopedRecords(const ScopedRecords &) = delete;
    ScopedRecords &operator=(const ScopedRecords &) = delete;

private:
    TBrixScript &m_engine;
    RecordOps *m_own;
};

// Prints through a real BrotherPrinting whose document, clock and locale are replaced. The
// template is a real file, since its path is looked up before a document is made; the document's
// content comes from the object names passed to useDocument.
class BrotherLabel : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(files.dir.isValid());
        engine.ChannelFrames[0] = &frame;
        engine.iNumBrix = 1;
        files.attach(engine);
        templ = files.write(QStringLiteral("scripts/unit.lbx"), "template");
        printing.Locale = DateTimeLocale::english();
        // A fixed time with different day and month, so their order shows: 5 March gives
        // "05/03/2026".
        printing.Now = [] { return QDateTime(QDate(2026, 3, 5), QTime(7, 8, 9)); };
        useDocument({QStringLiteral("%SERIAL%"), QStringLiteral("%MAC%"), QStringLiteral("%ID%"),
                     QStringLiteral("%TESTSUMMARY%"), QStringLiteral("%DATE%")});
    }

    // Sets the factory, not a document: each print makes a new one, and documentsMade counts them.
    // The arguments are captured by value because the factory runs after this call has returned.
    void useDocument(const QStringList &objects, bool opens = true, bool printerFound = true)
    {
        printing.DocumentFactory = [this, objects, opens, printerFound] {
            ++documentsMade;
            return std::make_unique<RecordingDocument>(log, objects, opens, printerFound);
        };
    }

    // Message and log are emptied first, so a test with several prints sees only the last one's
    // results.
    bool print(int channel, const MacroList &macros, const QString &name = QStringLiteral("unit.lbx"))
    {
        message.clear();
        log = {};
        return printing.BrotherPrint(channel, QStringLiteral("QL-700"), name, macros, message);
    }

    LabelFiles files;
    TestEngine engine;
    PellState frame;
    BrotherPrinting printing{engine};
    QString templ;
    DocumentLog log;
    int documentsMade = 0;
    QString message;
};

// Id 0 means no record, so the text after "=" is printed as it stands: "Sigma.Serial" itself, not
// a field's value. The id, summary and date follow the caller's macros.
TEST_F(BrotherLabel, WithoutRecordPrintsTheValuesThemselvesInOrder)
{
    frame.SetId(0);
    ASSERT_TRUE(print(0, {QStringLiteral("%SERIAL%=Sigma.Serial"), QStringLiteral("%MAC%=")}))
        << message.toStdString();
    const QStringList expected = {
        QStringLiteral("Open ") + templ,
        QStringLiteral("SetPrinter QL-700 true"),
        QStringLiteral("Text %SERIAL%"),
        QStringLiteral("Text %ID%"),
        QStringLiteral("Text %TESTSUMMARY%"),
        QStringLiteral("Text %DATE%"),
        QStringLiteral("StartPrint Label Printing 0"),
        QStringLiteral("PrintOut 1 0"),
        QStringLiteral("EndPrint"),
        QStringLiteral("Close"),
    };
    // %MAC% has an object in this template, yet no "Text %MAC%" entry may appear.
    EXPECT_EQ(log.calls, expected) << "an empty value leaves the designed text";
    EXPECT_EQ(log.texts.value(QStringLiteral("%SERIAL%")), QStringLiteral("Sigma.Serial"));
    EXPECT_EQ(log.texts.value(QStringLiteral("%ID%")), QStringLiteral("0"));
    EXPECT_EQ(log.texts.value(QStringLiteral("%TESTSUMMARY%")), QStringLiteral("Programming PASSED\n"));
    EXPECT_EQ(log.texts.value(QStringLiteral("%DATE%")), QStringLiteral("05/03/2026 07:08:09"));
}

// With id 42 the text after "=" is a field reference. %NOOBJECT% is read too although the template
// has no such object, so reading does not depend on the lookup. One bad line in the summary turns
// PASSED into FAILED and adds the summary's text below it.
TEST_F(BrotherLabel, WithRecordReadsEveryValueFromIt)
{
    UnitRecord records(engine);
    const ScopedRecords use(engine, records);
    frame.SetId(42);
    ASSERT_TRUE(print(0, {QStringLiteral("%SERIAL%=Sigma.Serial"), QStringLiteral("%MAC%=Bad.Field"),
                          QStringLiteral("%NOOBJECT%=Main.Other")}))
        << message.toStdString();
    EXPECT_EQ(records.reads,
              (QStringList{QStringLiteral("Sigma.Serial"), QStringLiteral("Bad.Field"), QStringLiteral("Main.Other")}));
    EXPECT_EQ(log.texts.value(QStringLiteral("%SERIAL%")), QStringLiteral("value of Sigma.Serial"));
    EXPECT_FALSE(log.texts.contains(QStringLiteral("%MAC%"))) << "an unreadable value is left empty";
    EXPECT_EQ(log.texts.value(QStringLiteral("%ID%")), QStringLiteral("42"));
    EXPECT_EQ(records.summaries, QList<int>{42});
    EXPECT_EQ(log.texts.value(QStringLiteral("%TESTSUMMARY%")), QStringLiteral("Programming FAILED\nVOLTS FAIL"));
}

// The id, the summary and the date are offered for every label; a template without these objects
// is no error.
TEST_F(BrotherLabel, TemplateWithoutDateObjectStillPrints)
{
    useDocument({QStringLiteral("%SERIAL%")});
    ASSERT_TRUE(print(0, {QStringLiteral("%SERIAL%=123")})) << message.toStdString();
    EXPECT_EQ(log.texts.keys(), QStringList{QStringLiteral("%SERIAL%")});
    EXPECT_TRUE(log.calls.contains(QStringLiteral("PrintOut 1 0")));
}

// Opening and choosing the printer both come before the first text, so a refusal at either leaves
// no text written and no print started. Open, SetPrinter and Close may still be logged.
TEST_F(BrotherLabel, FailuresStopBeforeAnythingIsPrinted)
{
    struct Case
    {
        const char *what;
        bool opens;
        bool printerFound;
        QString expected;
    };
    const Case cases[] = {
        {"template refused", false, true, QStringLiteral("ERROR - Failed to open template '%1'")},
        {"printer refused", true, false, QStringLiteral("ERROR - Failed to find specified printer 'QL-700'")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        useDocument({QStringLiteral("%SERIAL%")}, c.opens, c.printerFound);
        EXPECT_FALSE(print(0, {QStringLiteral("%SERIAL%=1")}));
        // The template's path is known only at run time and fills %1. The printer message has no
        // such place, and QString::arg would warn about it.
        EXPECT_EQ(message, c.expected.contains(QLatin1String("%1")) ? c.expected.arg(templ) : c.expected);
        for (const QString &call : std::as_const(log.calls))
            EXPECT_FALSE(call.startsWith(QLatin1String("Text")) || call.startsWith(QLatin1String("StartPrint"))
                         || call.startsWith(QLatin1String("PrintOut")))
                << call.toStdString();
    }
}

// The template file is checked before anything else: neither the factory nor the records may be
// touched, even though the frame has an id that would allow reads.
TEST_F(BrotherLabel, MissingTemplateAndNoChannelOpenNoDocument)
{
    UnitRecord records(engine);
    const ScopedRecords use(engine, records);
    frame.SetId(42);
    EXPECT_FALSE(print(0, {}, QStringLiteral("gone.lbx")));
    EXPECT_EQ(message, QStringLiteral("Failed to find printing template file ") + files.path(QStringLiteral("scripts/gone.lbx")));
    EXPECT_FALSE(print(0, {}, QString()));
    EXPECT_EQ(message, QStringLiteral("Failed to find printing template file "));

    // The analyser's reprint: a stored Zebra text, no channel and so no record.
    EXPECT_FALSE(print(-1, {QStringLiteral("%SERIAL%=Sigma.Serial")}, QStringLiteral("^XA^FDlabel^XZ")));
    EXPECT_EQ(message, QStringLiteral("Failed to find printing template file ^XA^FDlabel^XZ"));
    EXPECT_EQ(documentsMade, 0);
    EXPECT_TRUE(records.reads.isEmpty());
    EXPECT_TRUE(records.summaries.isEmpty());
}

TEST_F(BrotherLabel, DocumentErrorsBecomeTheCreateMessage)
{
    // The exception must not leave BrotherPrint; its text is added to the message after the
    // carriage return.
    printing.DocumentFactory = []() -> std::unique_ptr<BrotherDocument> { throw std::runtime_error("no spooler"); };
    EXPECT_FALSE(print(0, {}));
    EXPECT_EQ(message, QStringLiteral("ERROR - Failed to create Brother bPAC Document, please check Brother bPAC SDK "
                                      "is installed.\rno spooler"));
}

// Uses no replaced factory: the printing object is the one the engine's jobs own. The template
// exists and the printer is named, so the print gets as far as making the document and fails
// there.
TEST(BrotherStation, EveryPrintFailsWithAClearMessage)
{
    // Through the print line, as a script's print command or the on-error label reaches it.
    LabelFiles files;
    TestEngine engine;
    PellState frame;
    engine.ChannelFrames[0] = &frame;
    files.attach(engine);
    files.option(QStringLiteral("Printing"), QStringLiteral("2"));
    files.option(QStringLiteral("Brother Printer"), QStringLiteral("QL-700"));
    files.write(QStringLiteral("scripts/unit.lbx"), "template");
    QString message;
    EXPECT_FALSE(Jobs::of(engine).labels.PrintLine(0, QStringLiteral("PRINT#unit.lbx#%SERIAL%@1"), message));
    EXPECT_EQ(message, QStringLiteral("ERROR - Failed to create Brother bPAC Document, please check Brother bPAC SDK "
                                      "is installed.\rBrother templates cannot be printed on this system"));
}

} // namespace
