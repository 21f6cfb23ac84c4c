// Data-buffer and file commands in a script folder, with the record on a real schema of
// each engine: a byte read from a file into the record, files copied and required.

#include "CommandsDbFixture.h"

#include "engine/PellState.h"
#include "platform/AtomicFile.h"

#include <QDir>
#include <QFile>
#include <QSqlQuery>
#include <QTemporaryDir>

#include <optional>

using dbtest::Engine;

namespace {

// Runs script commands through the inherited run() and compares four results: the returned
// success, the message, the files on disk and the Barcode column of one record. SetUp has to come
// first, because it creates the script folder that relative names resolve against and the row, id
// 12, that @PROGSTATUS fields refer to. Tests then place files with put(), run a line, and read
// back with contentOf() or barcode(), which bypass the commands under test.
constexpr int kId = 12;

class DataFileCommands : public CommandsDbTest
{
protected:
    void SetUp() override
    {
        CommandsDbTest::SetUp();
        // A skip or failed assertion in the base SetUp returns from that function alone, so
        // without this check the code below would go on without a database.
        if (IsSkipped() || HasFatalFailure())
            return;
        ASSERT_TRUE(dir.isValid());
        // The script folder is a subfolder of the temporary one, so a test can place a file beside
        // it and try to reach it with "../".
        engine.ScriptPath = dir.path() + QStringLiteral("/Scripts");
        ASSERT_TRUE(QDir().mkpath(engine.ScriptPath));
        // Barcode starts as "x", which lets a test show that a refused command left the field as
        // it was.
        sql(QStringLiteral("INSERT INTO ProgStatus (Id, Status, Barcode) VALUES (?, ?, ?)"), {kId, "WAITING", "x"});
        state.SetId(kId);
    }

    QString inScripts(const QString &name) const { return engine.ScriptPath + QLatin1Char('/') + name; }

    void put(const QString &path, const QByteArray &content)
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly)) << path.toStdString();
        f.write(content);
    }

    // The marker text keeps a file that cannot be opened apart from one that is empty.
    QByteArray contentOf(const QString &path)
    {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
    }

    // A missing row gives "<no row>", while a NULL field gives a null value whose text is empty,
    // so the two cannot be confused.
    QVariant barcode()
    {
        QSqlQuery q(dm.Database());
        q.prepare(QStringLiteral("SELECT Barcode FROM ProgStatus WHERE Id = ?"));
        q.addBindValue(kId);
        return q.exec() && q.next() ? q.value(0) : QVariant(QStringLiteral("<no row>"));
    }

    struct Failing
    {
        const char *line;
        const char *message; // its start
    };
    // Compares just the start of each message, since the database's own reason may follow it and
    // differs between engines.
    void expectFailures(std::initializer_list<Failing> cases)
    {
        for (const Failing &c : cases) {
            EXPECT_FALSE(run(QLatin1String(c.line))) << c.line;
            EXPECT_TRUE(message.startsWith(QLatin1String(c.message))) << c.line << ": " << message.toStdString();
        }
    }

    QTemporaryDir dir;
};

TEST_P(DataFileCommands, AByteReadBackFromAFileGoesIntoTheRecord)
{
    // The file starts as four zero bytes, so the 165 expected below (0xA5 = 10 * 16 + 5) can come
    // from nothing but the write. The read spells the name unit.BIN and still has to find
    // Unit.bin.
    put(inScripts(QStringLiteral("Unit.bin")), QByteArray(4, '\0'));
    ASSERT_TRUE(run(QStringLiteral("WRITEDATATOFILE 1 1 BYTE NoVerify 0xA5|x|Unit.bin"))) << message.toStdString();
    ASSERT_TRUE(run(QStringLiteral("READDATAFROMFILE 1 1 BUFFER x ||||unit.BIN"))) << message.toStdString();
    ASSERT_TRUE(run(QStringLiteral("PUTREADBUFFER 0 @PROGSTATUS.Barcode"))) << message.toStdString();
    EXPECT_EQ(barcode().toString(), QStringLiteral("165"));

    // No index empties the field.
    ASSERT_TRUE(run(QStringLiteral("PUTREADBUFFER @PROGSTATUS.Barcode"))) << message.toStdString();
    // A NULL and an empty text both pass here, as both convert to an empty string.
    EXPECT_EQ(barcode().toString(), QString());
    // The last byte of the block is the last index there is.
    engine.DataBlock[Ch][1023] = 7;
    ASSERT_TRUE(run(QStringLiteral("PUTREADBUFFER 1023 @PROGSTATUS.Barcode"))) << message.toStdString();
    EXPECT_EQ(barcode().toString(), QStringLiteral("7"));
}

TEST_P(DataFileCommands, PutReadBufferFailures)
{
    expectFailures({
        {"PUTREADBUFFER 1024 @PROGSTATUS.Barcode", "Invalid data buffer index 1024"},
        {"PUTREADBUFFER -2 @PROGSTATUS.Barcode", "Invalid data buffer index -2"},
        {"PUTREADBUFFER 0 @PROGSTATUS.NOSUCHFIELD", "Unable to transfer data to database.\n"},
    });
    // None of the three refused lines may have touched the record.
    EXPECT_EQ(barcode().toString(), QStringLiteral("x"));
    // With id -1 there is no record to write to. The index and the field are valid here, so the
    // missing id is the sole cause of the failure.
    state.SetId(-1);
    EXPECT_FALSE(run(QStringLiteral("PUTREADBUFFER 0 @PROGSTATUS.Barcode")));
    EXPECT_EQ(message, QStringLiteral("Failed to transfer data to PROGSTATUS.BARCODE, no unique record ID specified."));
}

TEST_P(DataFileCommands, DuplicateFileCopiesAndReplaces)
{
    put(inScripts(QStringLiteral("Master.nvr")), "new contents");
    // The old contents are longer on purpose: overwriting without truncating would leave "new
    // contentser contents".
    put(inScripts(QStringLiteral("Copy.nvr")), "old and longer contents");
    ASSERT_TRUE(run(QStringLiteral("DUPLICATEFILE #master.NVR#copy.nvr"))) << message.toStdString();
    EXPECT_EQ(contentOf(inScripts(QStringLiteral("Copy.nvr"))), QByteArray("new contents"));
    // The copy must land in the existing Copy.nvr, not in a second file whose name differs in
    // case. This check needs a file system that tells the two names apart.
    EXPECT_FALSE(QFile::exists(inScripts(QStringLiteral("copy.nvr"))));

    // A new file takes the name as written; the unit's temporary NVR file is a name too.
    ASSERT_TRUE(run(QStringLiteral("DUPLICATEFILE # Master.nvr # Fresh.Nvr ")));
    EXPECT_EQ(contentOf(inScripts(QStringLiteral("Fresh.Nvr"))), QByteArray("new contents"));
    ASSERT_TRUE(run(QStringLiteral("DUPLICATEFILE #Master.nvr#%nvr%")));
    // With record id 12 the name becomes temp/NVR_ID12.tmp. Neither SetUp nor this test creates
    // the temp folder, so it has to come into being while the line runs.
    EXPECT_EQ(contentOf(inScripts(QStringLiteral("temp/NVR_ID%1.tmp").arg(kId))), QByteArray("new contents"));
}

// Each failure says why, after the command's own text: the system's reason for a file that
// cannot be read or written (a full disk among them), the rule for a name it refuses.
TEST_P(DataFileCommands, FileCommandFailuresNameTheirReason)
{
    put(inScripts(QStringLiteral("Master.nvr")), "data");
    put(inScripts(QStringLiteral("Unit.bin")), "kept");
    // This file really exists where "../outside.nvr" points, so an escape from the script folder
    // would show as changed contents.
    put(dir.filePath(QStringLiteral("outside.nvr")), "keep");
    const QString copy = inScripts(QStringLiteral("copy.nvr"));
    const QString deep = inScripts(QStringLiteral("nofolder/copy.nvr"));
    const QString unit = inScripts(QStringLiteral("Unit.bin"));
    struct Case
    {
        const char *line;
        QString message;
        bool fullDisk = false;
    };
    // These messages are compared whole, including the two spaces after "copying" and the system's
    // wording of its reasons.
    const Case cases[] = {
        {"DUPLICATEFILE #missing.nvr#copy.nvr", "Error copying  file to " + copy + "\nFile 'missing.nvr' - not found"},
        // A relative name never leaves the script folder.
        {"DUPLICATEFILE #Master.nvr#../outside.nvr",
         "Error copying  file to ../outside.nvr\n'../outside.nvr' lies outside the script folder"},
        {"DUPLICATEFILE #Master.nvr#nofolder/copy.nvr",
         "Error copying  file to " + deep + "\nCannot write " + deep + ": No such file or directory"},
        {"DUPLICATEFILE #Master.nvr#copy.nvr", "Error copying  file to " + copy + "\nCannot write " + copy
                                                   + ": No space left on device", true},
        {"WRITEDATATOFILE 0 1 BYTE NoVerify 0x41|x|../outside.nvr", "Error Write Data to file - File not found!"},
        {"WRITEDATATOFILE 0 1 BYTE NoVerify 0x41|x|Unit.bin",
         "Failed to create file '" + unit + "'\nNo space left on device", true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.line);
        // Declared inside the loop so that the limit of zero room ends with its own case and
        // cannot make the next one fail.
        std::optional<AtomicFile::ScopedRoom> noRoom;
        if (c.fullDisk)
            noRoom.emplace(0);
        EXPECT_FALSE(run(QLatin1String(c.line)));
        EXPECT_EQ(message, c.message);
    }
    // After all the failures the old contents are intact and no partial copy.nvr is left, even
    // from the writes that ran out of room.
    EXPECT_EQ(contentOf(dir.filePath(QStringLiteral("outside.nvr"))), QByteArray("keep"));
    EXPECT_EQ(contentOf(unit), QByteArray("kept"));
    EXPECT_FALSE(QFile::exists(copy));
}

TEST_P(DataFileCommands, CheckFileExists)
{
    put(inScripts(QStringLiteral("Label.lbx")), "x");
    EXPECT_TRUE(run(QStringLiteral("CHECKFILEEXISTS label.LBX"))) << message.toStdString();
    EXPECT_TRUE(run(QStringLiteral("CHECKFILEEXISTS ") + inScripts(QStringLiteral("Label.lbx"))));
    EXPECT_FALSE(run(QStringLiteral("CHECKFILEEXISTS O'Brien.lbx")));
    // A name written in the line is reported in upper case with its quote doubled; a name taken
    // from the record, as below, keeps its case.
    EXPECT_EQ(message, QStringLiteral("File 'O''BRIEN.LBX' - not found"));

    // A name from the record: found, missing, or an empty field.
    sql(QStringLiteral("UPDATE ProgStatus SET Barcode = ? WHERE Id = ?"), {"Label.lbx", kId});
    EXPECT_TRUE(run(QStringLiteral("CHECKFILEEXISTS @PROGSTATUS.Barcode"))) << message.toStdString();
    sql(QStringLiteral("UPDATE ProgStatus SET Barcode = ? WHERE Id = ?"), {"Other.lbx", kId});
    EXPECT_FALSE(run(QStringLiteral("CHECKFILEEXISTS @PROGSTATUS.Barcode")));
    EXPECT_EQ(message, QStringLiteral("File 'Other.lbx' - not found"));
    sql(QStringLiteral("UPDATE ProgStatus SET Barcode = NULL WHERE Id = ?"), {kId});
    EXPECT_FALSE(run(QStringLiteral("CHECKFILEEXISTS @PROGSTATUS.Barcode")));
    // An empty field is reported as such, not as a file that was not found.
    EXPECT_EQ(message, QStringLiteral("Value retrieved from database field PROGSTATUS.BARCODE is NULL (no value)!"));
}

// Runs each test above once per engine, with the engine as the parameter the base fixture
// receives.
INSTANTIATE_TEST_SUITE_P(Engines, DataFileCommands, ::testing::Values(Engine::SQLite, Engine::PostgreSQL),
                         dbtest::EngineName());

} // namespace
