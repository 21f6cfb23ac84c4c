// A script's 8-bit letters from its file to the target and the unit's record: the script packed
// as the script tool packs it, loaded as the channel loader loads it and run line by line over
// the simulated programmer, with the unit's record in a scratch database.

#include "CommandsSimFixture.h"

#include "engine/RecordOps.h"
#include "engine/ScriptFile.h"
#include "platform/AtomicFile.h"
#include "platform/CodePage.h"
#include "records/DModule.h"
#include "records/DbFixture.h"

#include <QSqlQuery>

namespace {

// ß µ ƒ š ÿ in Windows-1252; the upper-cased line keeps the first three and gives Š and Ÿ.
const QByteArray kLetters = "x\xDF\xB5\x83\x9A\xFF";
const QByteArray kUpperLetters = "X\xDF\xB5\x83\x8A\x9F";

class ScriptLetters : public CommandsSimTest
{
protected:
    void SetUp() override
    {
        CommandsSimTest::SetUp();
        if (HasFatalFailure())
            return;
        ASSERT_TRUE(scratch.ok()) << scratch.error().toStdString();
        dm.SetConnectionString(scratch.connectionString());
        ASSERT_TRUE(dm.Open());
        engine.NoDialogs = true;
        frame.SetMachineName(QStringLiteral("Brix1"));
        frame.SetScriptName(QStringLiteral("Letters.VSF"));
        engine.records().AttachDataModule(&dm);
    }

    void TearDown() override
    {
        engine.records().AttachDataModule(nullptr);
        dm.Close();
        CommandsSimTest::TearDown();
    }

    // The plain script packed, written to the script folder, loaded and run to its end.
    void runPlain(const QByteArray &plain)
    {
        QByteArray stored;
        QString said;
        ASSERT_TRUE(ScriptFile::pack(plain, stored, said)) << said.toStdString();
        const QString path = QDir(dir.path()).filePath(QStringLiteral("Letters.VSF"));
        ASSERT_TRUE(AtomicFile::replace(path, stored, &said)) << said.toStdString();
        QStringList lines;
        ASSERT_TRUE(ScriptFile::loadChannelScript(path, lines, said)) << said.toStdString();
        engine.ScriptLines[0] = lines;
        for (int i = 0; i < lines.size(); ++i) {
            engine.CurrentLine[0] = i;
            ASSERT_TRUE(run(lines.at(i))) << lines.at(i).toStdString() << ": " << message.toStdString();
        }
    }

    QString barcode()
    {
        QSqlQuery q(dm.Database());
        q.prepare(QStringLiteral("SELECT Barcode FROM ProgStatus WHERE Id = ?"));
        q.addBindValue(frame.GetId());
        return q.exec() && q.next() ? q.value(0).toString() : QStringLiteral("<no row>");
    }

    dbtest::ScratchDatabase scratch{dbtest::Engine::SQLite};
    Tdm dm;
};

// The script's lines: a record, the letters as test-mode text, and into the record.
QByteArray script(const QByteArray &letters)
{
    return ";VSFHeader|letters\r\nGetUniqueId\r\nTestModeEepromWrite STRING " + letters + "\r\nSetDB @Barcode="
           + letters + "\r\n";
}

TEST_F(ScriptLetters, TheTargetAndTheRecordHoldTheScriptsLettersUpperCasedInItsCodePage)
{
    runPlain(script(kLetters));
    if (HasFatalFailure())
        return;
    EXPECT_EQ(programmer().testModeText, kUpperLetters);
    EXPECT_EQ(barcode(), CodePage::fromWindows1252(kUpperLetters));
    EXPECT_EQ(CodePage::encodeWindows1252(barcode()), programmer().testModeText) << "the same bytes on both";
}

// The same script saved as UTF-8 with its byte-order mark: it runs from its first line, and its
// letters arrive as the same letters, each as its Windows-1252 byte (€ too, three bytes in the
// file).
TEST_F(ScriptLetters, AScriptSavedAsUtf8WithItsMarkRunsAndItsLettersArriveAsWritten)
{
    const QByteArray letters = kLetters + "\x80";
    runPlain("\xEF\xBB\xBF" + CodePage::fromWindows1252(script(letters)).toUtf8());
    if (HasFatalFailure())
        return;
    EXPECT_EQ(programmer().testModeText, kUpperLetters + "\x80");
    EXPECT_EQ(barcode(), CodePage::fromWindows1252(kUpperLetters + "\x80"));
}

} // namespace
