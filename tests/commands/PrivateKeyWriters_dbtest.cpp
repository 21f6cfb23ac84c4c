// Every command that can write a private-key column of a unit's record, on both database
// engines and (for the target writes) over a simulated programmer: the record only ever
// holds the protected form, and only the readers that program a key restore it.

#include "engine/RecordRig.h"

#include "RegistrySources.h"

#include "SimBus.h"

#include "common/QtPrinters.h"
#include "common/ScopedConfigHome.h"
#include "common/SimBusPort.h"
#include "common/TestChild.h"
#include "engine/ProgrammerOps.h"

#include <QFile>
#include <QTemporaryDir>

#include <sys/stat.h>

using dbtest::Engine;
using recordtest::RecordRig;

namespace {

constexpr int Node = 1;
const QString kKey = QStringLiteral("5A3C7E19");

class PrivateKeyWriters : public RecordRig
{
protected:
    void SetUp() override
    {
        RecordRig::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        ASSERT_TRUE(scripts.isValid());
        engine.ScriptPath = scripts.path();
        engine.SiteKeyFile = scripts.filePath(QStringLiteral("site.key"));
        ASSERT_TRUE(QFile::link(testChildProgram(), scripts.filePath(QStringLiteral("tester"))));
        bus.addProgrammer(Node);
        bus.edit(Node, [](SimProgrammer &p) {
            p.systemState = SimState::NimbusMode;
            p.testFamily = 7;
        });
        ASSERT_TRUE(startBusFor(bus, engine, 200, 3));
        frames[0].SetAddressNode(Node);
        frames[0].MicroType = QChar(7);
        engine.AutoProgram = true;
        id = newRecord(0);
        ASSERT_GT(id, 0);
    }

    // A line as the runner steps it: a target write of a station with several channels is
    // polled until the programmer has finished.
    bool step(const QString &line)
    {
        bool ok = run(0, line);
        for (int tick = 0; wait && tick < 1000; ++tick) {
            engine.programmer().GetSystemStatus(0, 1, false);
            ok = run(0, line);
        }
        return ok && !wait;
    }

    void TearDown() override
    {
        stopBusFor(bus, engine);
        RecordRig::TearDown();
    }

    // Every text of the record's Sigma row, joined.
    QString sigmaRow()
    {
        QSqlQuery q(outside.Database());
        q.prepare(QStringLiteral("SELECT * FROM Sigma WHERE ID = ?"));
        q.addBindValue(id);
        EXPECT_TRUE(q.exec());
        QString all;
        while (q.next())
            for (int i = 0; i < q.record().count(); ++i)
                all += q.value(i).toString() + QLatin1Char('|');
        return all;
    }

    ScopedConfigHome config;
    QTemporaryDir scripts;
    SimBus bus;
    int id = -1;
};

TEST_P(PrivateKeyWriters, EveryWriterStoresTheProtectedForm)
{
    cmdtest::defineRegistrySource(QStringLiteral("INC1"), "12345678", false);
    struct Case
    {
        const char *line;
        const char *column;
        QString clear; // the value the command writes
    };
    const Case cases[] = {
        {"SETDB @Sigma.PRIVATE_KEY=5a3c7e19", "PRIVATE_KEY", kKey},
        {"GETSERIALNUMBER INC1 @Sigma.NVR1_PRIVATE_KEY", "NVR1_PRIVATE_KEY", QStringLiteral("12345678")},
        {"RUNEXE #Tester#Test failed#5##print 5A3C7E19 0#Sigma.NVR2_PRIVATE_KEY", "NVR2_PRIVATE_KEY", kKey},
        {"WRITETARGETRAM 0x10 4 HEXSTRING 5A3C7E19 |Key|Sigma.PRIVATE_KEY|", "PRIVATE_KEY", kKey},
    };
    for (const Case &c : cases) {
        sql(QStringLiteral("DELETE FROM Sigma"));
        ASSERT_TRUE(step(QLatin1String(c.line))) << c.line << ": " << message.toStdString();
        const QString stored = cell(c.column, id, "Sigma");
        EXPECT_TRUE(stored.startsWith(QLatin1String("S2P1:"))) << c.line << ": " << stored.toStdString();
        EXPECT_FALSE(sigmaRow().contains(c.clear, Qt::CaseInsensitive)) << c.line;
        QString restored;
        ASSERT_TRUE(engine.records().GetPrivateKey(0, restored, QStringLiteral("Sigma.") + QLatin1String(c.column),
                                                   message))
            << c.line << ": " << message.toStdString();
        EXPECT_EQ(restored, c.clear) << c.line;
        // Any other reader gets the stored form, never the key.
        QString read;
        ASSERT_TRUE(engine.records().GetWriteData(0, read, QStringLiteral("Sigma.") + QLatin1String(c.column), message));
        EXPECT_EQ(read, stored) << c.line;
    }
    // The key from the record reaches the target, and a copy of it into another key
    // column is protected too.
    ASSERT_TRUE(step(QStringLiteral("WRITETARGETRAM 0x20 4 HEXSTRING @Sigma.PRIVATE_KEY@|Key|Sigma.NVR1_PRIVATE_KEY|")))
        << message.toStdString();
    EXPECT_EQ(bus.programmer(Node).targetRam.read(0x20, 4), QByteArray::fromHex(kKey.toLatin1()));
    EXPECT_TRUE(cell("NVR1_PRIVATE_KEY", id, "Sigma").startsWith(QLatin1String("S2P1:")));
    EXPECT_FALSE(sigmaRow().contains(kKey, Qt::CaseInsensitive));
}

TEST_P(PrivateKeyWriters, AKeyStoredInClearIsRefusedNamingTheRecord)
{
    sql(QStringLiteral("INSERT INTO Sigma (ID, PRIVATE_KEY) VALUES (?, ?)"), {id, kKey});
    EXPECT_FALSE(step(QStringLiteral("WRITETARGETRAM 0x10 4 HEXSTRING @Sigma.PRIVATE_KEY@|Key")));
    EXPECT_EQ(message, QStringLiteral("The private key in Sigma.PRIVATE_KEY of record %1 is stored in clear, "
                                      "not in its protected form; it is not used.")
                           .arg(id));
    EXPECT_EQ(bus.programmer(Node).targetRam.read(0x10, 4), QByteArray(4, char(0))) << "nothing was written";
}

TEST_P(PrivateKeyWriters, WithoutASiteKeyNoCommandStoresTheKey)
{
    engine.SiteKeyFile = QStringLiteral("/proc/no-such-folder/site.key");
    EXPECT_FALSE(run(0, QStringLiteral("SETDB @Sigma.PRIVATE_KEY=5A3C7E19")));
    EXPECT_TRUE(message.startsWith(QLatin1String("Failed updating DB record\nThe site key for private keys cannot be had: ")))
        << message.toStdString();
    EXPECT_EQ(cell("PRIVATE_KEY", id, "Sigma"), QString());
}

// A site key that others can read is used neither to store nor to restore a key, and the
// operator is told how to mend it.
TEST_P(PrivateKeyWriters, ASiteKeyOthersCanReadIsRefused)
{
    ASSERT_TRUE(run(0, QStringLiteral("SETDB @Sigma.PRIVATE_KEY=5A3C7E19"))) << message.toStdString();
    const QString stored = cell("PRIVATE_KEY", id, "Sigma");
    ASSERT_EQ(::chmod(QFile::encodeName(engine.SiteKeyFile).constData(), 0644), 0);
    const QString mend = QStringLiteral("chmod 600 ") + engine.SiteKeyFile;

    EXPECT_FALSE(run(0, QStringLiteral("SETDB @Sigma.NVR1_PRIVATE_KEY=5A3C7E19")));
    EXPECT_TRUE(message.contains(mend)) << message.toStdString();
    EXPECT_EQ(cell("NVR1_PRIVATE_KEY", id, "Sigma"), QString());

    EXPECT_FALSE(step(QStringLiteral("WRITETARGETRAM 0x10 4 HEXSTRING @Sigma.PRIVATE_KEY@|Key")));
    EXPECT_TRUE(message.startsWith(QLatin1String("Unable to restore the private key of Sigma.PRIVATE_KEY: ")))
        << message.toStdString();
    EXPECT_TRUE(message.contains(mend)) << message.toStdString();

    ASSERT_EQ(::chmod(QFile::encodeName(engine.SiteKeyFile).constData(), 0600), 0);
    EXPECT_TRUE(step(QStringLiteral("WRITETARGETRAM 0x10 4 HEXSTRING @Sigma.PRIVATE_KEY@|Key"))) << message.toStdString();
    EXPECT_EQ(bus.programmer(Node).targetRam.read(0x10, 4), QByteArray::fromHex(kKey.toLatin1()));
    EXPECT_EQ(cell("PRIVATE_KEY", id, "Sigma"), stored);
}

INSTANTIATE_TEST_SUITE_P(Engines, PrivateKeyWriters, ::testing::Values(Engine::SQLite, Engine::PostgreSQL),
                         dbtest::EngineName());

} // namespace
