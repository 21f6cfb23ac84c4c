// Z-Wave S2 key pairs made into a unit's record on both database engines: the private key
// is stored only in its protected form, restored for the validation, found when repeated
// without being shown, and erased at the end of the unit unless kept.

#include "CommandsDbFixture.h"

#include "engine/PellState.h"
#include "formats/ZWaveKeys.h"

#include <QFile>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>

#include <sys/stat.h>

using dbtest::Engine;

namespace {

// Generates key pairs with a controlled random source and then inspects the Sigma table, the
// messages and the site key file. Because the random bytes are known, a test can search for the
// key's hex text in places where it must not appear. GENERATES2KEYPAIR stores the pair and sets
// ClearPrivateKey, VALIDATES2PUBLICKEY restores the private key with the site key to check the
// public one, and GoWaitDisconnect erases the private key when the flag is set.
constexpr int kId = 61;
// A second unit, for finding a repeated key that belongs to another record.
constexpr int kOtherId = 62;

class ZWaveKeyPair : public CommandsDbTest
{
protected:
    void SetUp() override
    {
        CommandsDbTest::SetUp();
        // A skip or fatal failure in the base SetUp returns only from that function, so it is
        // checked again before the database is used.
        if (IsSkipped() || HasFatalFailure())
            return;
        ASSERT_TRUE(keys.isValid());
        // Only a path in a fresh folder; the file appears when the first key pair is generated.
        engine.SiteKeyFile = keys.filePath(QStringLiteral("site.key"));
        engine.NoDialogs = true;
        // Both units get their ProgStatus row here. Their Sigma row does not exist until a key
        // pair is stored.
        for (int id : {kId, kOtherId})
            sql(QStringLiteral("INSERT INTO ProgStatus (Id, Brix, Status, Update_date) VALUES (?, ?, ?, ?)"),
                {id, "Brix4", "WAITING", QDateTime::currentDateTime()});
        state.SetId(kId);
        state.SetSystemErrorStatus(0);
        state.SetMUXCount(1);
        state.SetCurrentMUXChannel(0);
    }

    QString column(const char *name, int id = kId)
    {
        QSqlQuery q(dm.Database());
        // A column name cannot be a bound value, so it is put into the text; the id is bound.
        q.prepare(QStringLiteral("SELECT %1 FROM Sigma WHERE ID = ?").arg(QLatin1String(name)));
        q.addBindValue(id);
        // Keeps a row that does not exist apart from an erased key, which reads as an empty
        // string.
        if (!q.exec() || !q.next())
            return QStringLiteral("<no row>");
        return q.value(0).toString();
    }

    // Every text the database holds in the Sigma table, joined.
    QString everything()
    {
        QSqlQuery q(dm.Database());
        EXPECT_TRUE(q.exec(QStringLiteral("SELECT * FROM Sigma")));
        QString all;
        while (q.next())
            for (int i = 0; i < q.record().count(); ++i)
                all += q.value(i).toString() + QLatin1Char('|');
        return all;
    }

    // A random source that hands out the same 32 bytes each time.
    static ZWaveKeys::RandomSource seeded(std::uint8_t first)
    {
        // Holds no state between calls, so each call starts again at `first`: seeded(7) gives 7,
        // 10, 13 and so on up to 100.
        return [first](std::uint8_t *buffer, std::size_t size) {
            for (std::size_t i = 0; i < size; ++i)
                buffer[i] = std::uint8_t(first + 3 * i);
            return true;
        };
    }
    static QString seededHex(std::uint8_t first)
    {
        // Must use the same formula as seeded(); if the two drift apart, the searches for the
        // key's text find nothing and pass without testing anything.
        QByteArray b;
        for (int i = 0; i < 32; ++i)
            b.append(char(std::uint8_t(first + 3 * i)));
        return QString::fromLatin1(b.toHex().toUpper());
    }

    QTemporaryDir keys;
};

TEST_P(ZWaveKeyPair, GeneratedPairIsProtectedAndValidates)
{
    ZWaveKeys::ScopedRandomSource source(seeded(7));
    const QString hex = seededHex(7);
    ASSERT_TRUE(run(QStringLiteral("GENERATES2KEYPAIR CHECK KEEP"))) << message.toStdString();
    EXPECT_EQ(message, QStringLiteral("Geneatred S2 Key Pair successfully and transfered to Database"));
    // The prefix marks the protected form.
    EXPECT_TRUE(column("PRIVATE_KEY").startsWith(QLatin1String("S2P1:")));
    // 32 bytes as hex digits.
    EXPECT_EQ(column("PUBLIC_KEY").size(), 64);
    // Eight groups of five digits with seven dashes between them: 40 + 7 = 47.
    EXPECT_EQ(column("DSK").size(), 47);
    EXPECT_FALSE(column("DLLVersion").isEmpty());
    EXPECT_FALSE(everything().contains(hex, Qt::CaseInsensitive));
    EXPECT_FALSE(state.ClearPrivateKey) << "KEEP";

    struct stat st{};
    ASSERT_EQ(::stat(QFile::encodeName(engine.SiteKeyFile).constData(), &st), 0);
    // The mask leaves the permission bits: the owner may read and write, nobody else may do
    // either.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(st.st_size, 32);

    message = QStringLiteral("unchanged");
    EXPECT_TRUE(run(QStringLiteral("VALIDATES2PUBLICKEY @Sigma.PRIVATE_KEY@Sigma.PUBLIC_KEY"))) << message.toStdString();
    EXPECT_EQ(message, QStringLiteral("unchanged"));

    // The same key in lower case no longer validates, so the comparison depends on case.
    sql(QStringLiteral("UPDATE Sigma SET PUBLIC_KEY = ? WHERE ID = ?"), {column("PUBLIC_KEY").toLower(), kId});
    EXPECT_FALSE(run(QStringLiteral("VALIDATES2PUBLICKEY @Sigma.PRIVATE_KEY@Sigma.PUBLIC_KEY")));
    EXPECT_EQ(message, QStringLiteral("ERROR Validating genearted S2 PUBLIC_KEY"));

    // Only SQLite keeps its data in files the test can read. The database is closed first, and the
    // write-ahead log is searched too, because it can hold pages not yet in the main file; it may
    // be gone after closing, so a failed open is passed over.
    if (GetParam() == Engine::SQLite) {
        dm.Close();
        for (const QString &suffix : {QString(), QStringLiteral("-wal")}) {
            QFile f(scratch->sqliteFile() + suffix);
            if (f.open(QIODevice::ReadOnly)) {
                const QByteArray bytes = f.readAll();
                EXPECT_FALSE(bytes.contains(hex.toLatin1()));
                // The key must not be there as raw bytes either.
                EXPECT_FALSE(bytes.contains(QByteArray::fromHex(hex.toLatin1())));
            }
        }
    }
}

TEST_P(ZWaveKeyPair, AnotherSiteKeyCannotRestoreTheKey)
{
    ZWaveKeys::ScopedRandomSource source(seeded(9));
    ASSERT_TRUE(run(QStringLiteral("GENERATES2KEYPAIR"))) << message.toStdString();
    // Points to a site key other than the one that protected the stored value, so the restore
    // cannot succeed.
    engine.SiteKeyFile = keys.filePath(QStringLiteral("other.key"));
    EXPECT_FALSE(run(QStringLiteral("VALIDATES2PUBLICKEY @Sigma.PRIVATE_KEY@Sigma.PUBLIC_KEY")));
    EXPECT_FALSE(message.contains(seededHex(9), Qt::CaseInsensitive));
}

TEST_P(ZWaveKeyPair, RepeatedKeyIsFoundButNotShown)
{
    ZWaveKeys::ScopedRandomSource source(seeded(11));
    const QString hex = seededHex(11);
    ASSERT_TRUE(run(QStringLiteral("GENERATES2KEYPAIR CHECK"))) << message.toStdString();

    // The source repeats its bytes, so the second pair has the same private key and is caught as
    // consecutive.
    EXPECT_FALSE(run(QStringLiteral("GENERATES2KEYPAIR CHECK")));
    EXPECT_EQ(message, QStringLiteral("ERROR- Generated Sigma.PRIVATE_KEY is not Unique, two consecutive values."));

    // Another unit after a restart of the station: the database finds the repeat.
    state.SetId(kOtherId);
    // With the digest of the last key still set, the consecutive check would answer first and the
    // database search would not be reached.
    engine.LastPrivateKeyDigest.clear();
    EXPECT_FALSE(run(QStringLiteral("GENERATES2KEYPAIR CHECK")));
    EXPECT_TRUE(message.startsWith(QLatin1String("Duplicate value detected in field 'PRIVATE_KEY'"))) << message.toStdString();
    // The text names the unit that already has the key, 61, but not the key itself.
    EXPECT_TRUE(message.contains(QString::number(kId)));
    EXPECT_FALSE(message.contains(hex, Qt::CaseInsensitive));
}

TEST_P(ZWaveKeyPair, OnlyUpperCaseKeepKeepsTheKey)
{
    std::uint8_t next = 20;
    ZWaveKeys::ScopedRandomSource source([&next](std::uint8_t *buffer, std::size_t size) {
        for (std::size_t i = 0; i < size; ++i)
            buffer[i] = std::uint8_t(next + i);
        // Each call starts one higher, 20, 21, 22 and so on, so no case repeats the key of the one
        // before. `next` is declared before the source because the lambda holds a reference to it.
        ++next;
        return true;
    });
    const struct
    {
        const char *line;
        bool erasedAtEnd;
    } cases[] = {
        {"GENERATES2KEYPAIR check keep", true},
        {"GENERATES2KEYPAIR KEEP", true}, // word 3 is empty
        {"GENERATES2KEYPAIR CHECK KEEP", false},
        {"GENERATES2KEYPAIR", true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.line);
        // Reset in each round, so a true value was set by this line and not left over from the
        // last.
        state.ClearPrivateKey = false;
        EXPECT_TRUE(run(QLatin1String(c.line))) << message.toStdString();
        EXPECT_EQ(state.ClearPrivateKey, c.erasedAtEnd);
    }
}

TEST_P(ZWaveKeyPair, FailedDegenerateKeyIsStillErasedAtTheEnd)
{
    ZWaveKeys::ScopedRandomSource source([](std::uint8_t *buffer, std::size_t size) {
        std::fill_n(buffer, size, std::uint8_t(0));
        return true;
    });
    EXPECT_FALSE(run(QStringLiteral("GENERATES2KEYPAIR")));
    EXPECT_EQ(message, QStringLiteral("ERROR- Generated Sigma.PRIVATE_KEY all 0x00"));
    // The key is stored before it is found to be all zero, so the flag must be set on this failure
    // as well.
    EXPECT_TRUE(column("PRIVATE_KEY").startsWith(QLatin1String("S2P1:")));
    EXPECT_TRUE(state.ClearPrivateKey);
    // One link answer for the request that GoWaitDisconnect sends.
    link_->answers = {FakeLink::Answer{}};
    EXPECT_TRUE(run(QStringLiteral("GoWaitDisconnect"))) << message.toStdString();
    // Empty and not "<no row>": the erase clears the column and keeps the unit's row.
    EXPECT_EQ(column("PRIVATE_KEY"), QString());
    EXPECT_FALSE(state.ClearPrivateKey);
}

TEST_P(ZWaveKeyPair, WithoutASiteKeyNothingIsStored)
{
    ZWaveKeys::ScopedRandomSource source(seeded(15));
    // No folder can be created under /proc, so the site key file cannot be made. The command then
    // fails before a Sigma row exists.
    engine.SiteKeyFile = QStringLiteral("/proc/no-such-folder/site.key");
    EXPECT_FALSE(run(QStringLiteral("GENERATES2KEYPAIR")));
    EXPECT_TRUE(message.startsWith(QLatin1String("Unable to transfer data to database.\n")));
    EXPECT_FALSE(message.contains(seededHex(15), Qt::CaseInsensitive));
    EXPECT_EQ(column("PRIVATE_KEY"), QStringLiteral("<no row>"));
}

// Runs each TEST_P above once per engine; GetParam() tells a test which one it is on.
INSTANTIATE_TEST_SUITE_P(Engines, ZWaveKeyPair, ::testing::Values(Engine::SQLite, Engine::PostgreSQL),
                         dbtest::EngineName());

} // namespace
