/*
 * Checks how connection strings are taken apart and changed, and how SQL errors are sorted,
 * without opening a database. GetDatabaseInfo turns a string, or the data link file that it names,
 * into a TDBInfo; the smaller text functions are tried on their own. Several tests walk a table of
 * cases and print the input with a failure. They share no state, so their order is free.
 */
#include "records/DModule.h"
#include "records/RecordStore.h"
#include "common/QtPrinters.h"

#include <QFile>
#include <QSqlError>
#include <QTemporaryDir>

#include <gtest/gtest.h>

TEST(ConnectionString, PartsAreFoundWithoutRegardToCaseAndKeepTheirOwnCase)
{
    struct Case
    {
        const char *string;
        const char *provider, *source, *catalogue, *user, *password;
        // The value must be SSPI in capitals: keys match in any case, but the lower-case value in
        // the last row gives false.
        bool sspi;
    } cases[] = {
        {"Provider=Microsoft.Jet.OLEDB.4.0;Data Source=C:\\DB\\ac_corvane.mdb;Persist Security Info=False",
         "Microsoft.Jet.OLEDB.4.0", "C:\\DB\\ac_corvane.mdb", "", "", "", false},
        {"provider=PostgreSQL;data source=/run/pg:5433;initial catalog=Line1;user id=Op;password=Pw;",
         "PostgreSQL", "/run/pg:5433", "Line1", "Op", "Pw", false},
        {"Provider=SQLOLEDB.1;Integrated Security=SSPI;Password=;User ID=sa",
         "SQLOLEDB.1", "", "", "sa", "", true},
        {"Provider=SQLOLEDB.1;Integrated Security=sspi", "SQLOLEDB.1", "", "", "", "", false},
    };
    for (const Case &c : cases) {
        // A fresh record for each row, so a field that the call leaves alone cannot pass with the
        // value of the row before.
        TDBInfo info;
        ASSERT_TRUE(GetDatabaseInfo(QString::fromLatin1(c.string), info));
        EXPECT_EQ(info.ProviderName, QString::fromLatin1(c.provider)) << c.string;
        EXPECT_EQ(info.DataSource, QString::fromLatin1(c.source)) << c.string;
        EXPECT_EQ(info.Catalogue, QString::fromLatin1(c.catalogue)) << c.string;
        EXPECT_EQ(info.UserName, QString::fromLatin1(c.user)) << c.string;
        EXPECT_EQ(info.Password, QString::fromLatin1(c.password)) << c.string;
        EXPECT_EQ(info.SSPI, c.sspi) << c.string;
    }
}

// The key is passed with its equals sign. An absent key and an empty value both count as the empty
// string here, so the result does not tell a caller which it was.
TEST(ConnectionString, ValueEndsAtTheNextSemicolonHoweverFar)
{
    // Longer than 255 characters, and placed once before a semicolon and once at the end of the
    // string, so a length limit of that size would show on either path.
    const QString longValue(300, QLatin1Char('x'));
    struct Case { QString s; QString key; QString value; } cases[] = {
        {QStringLiteral("A=1;B=;C=3"), QStringLiteral("B="), QString()},
        {QStringLiteral("A=1;C=last part"), QStringLiteral("C="), QStringLiteral("last part")},
        {QStringLiteral("A=1"), QStringLiteral("Z="), QString()},
        {QStringLiteral("K=") + longValue + QStringLiteral(";Z=1"), QStringLiteral("K="), longValue},
        {QStringLiteral("A=1;K=") + longValue, QStringLiteral("K="), longValue},
    };
    for (const Case &c : cases)
        EXPECT_EQ(ExtractProperty(c.s, c.key), c.value) << c.s.left(40).toStdString();
}

TEST(ConnectionString, IgnoreVersionDropsOneShortVersionPart)
{
    // One call drops one part, the last. Prov.4.0 needs two calls to reach the bare name: first
    // Prov.4, then Prov.
    EXPECT_EQ(IgnoreVersion(QStringLiteral("Microsoft.Jet.OLEDB.4.0")), QStringLiteral("Microsoft.Jet.OLEDB.4"));
    EXPECT_EQ(IgnoreVersion(IgnoreVersion(QStringLiteral("Prov.4.0"))), QStringLiteral("Prov"));
    EXPECT_EQ(IgnoreVersion(QStringLiteral("SQLOLEDB.1")), QStringLiteral("SQLOLEDB"));
    EXPECT_EQ(IgnoreVersion(QStringLiteral("A.1")), QStringLiteral("A.1"));
    EXPECT_EQ(IgnoreVersion(QStringLiteral("SQLite")), QStringLiteral("SQLite"));
}

TEST(ConnectionString, ProviderDescriptionIsFoundWithOrWithoutVersion)
{
    TDBInfo info;
    ASSERT_TRUE(GetDatabaseInfo(QStringLiteral("Provider=sqlite;Data Source=x"), info));
    EXPECT_FALSE(info.ProviderDescription.isEmpty());
    ASSERT_TRUE(GetDatabaseInfo(QStringLiteral("Provider=PostgreSQL.1"), info));
    EXPECT_FALSE(info.ProviderDescription.isEmpty());
    // The record still holds the description from the call before, so the empty result also shows
    // that a provider without one clears the field.
    ASSERT_TRUE(GetDatabaseInfo(QStringLiteral("Provider=Microsoft.Jet.OLEDB.4.0"), info));
    EXPECT_TRUE(info.ProviderDescription.isEmpty());

    using P = Tdm::Provider;
    EXPECT_EQ(Tdm::ProviderOf(QStringLiteral("Provider=SQLite;Data Source=a")), P::SQLite);
    EXPECT_EQ(Tdm::ProviderOf(QStringLiteral("PROVIDER=postgresql")), P::PostgreSQL);
    EXPECT_EQ(Tdm::ProviderOf(QStringLiteral("Provider=Microsoft.Jet.OLEDB.4.0;Data Source=a.mdb")), P::Unsupported);
    // A string with no Provider item is None; one that names a provider without support is
    // Unsupported, as in the line above.
    EXPECT_EQ(Tdm::ProviderOf(QStringLiteral("Data Source=a.mdb")), P::None);
}

TEST(ConnectionString, DataLinkFileSuppliesTheString)
{
    QTemporaryDir dir;
    const QString udl = dir.filePath(QStringLiteral("line.udl"));
    QFile f(udl);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // Windows writes data link files in UTF-16 with a byte order mark.
    const QString text = QStringLiteral("[oledb]\r\n; Everything after this line is an OLE DB initstring\r\n"
                                        "Provider=SQLite;Data Source=/srv/line.sqlite\r\n");
    f.write("\xff\xfe");
    // Each UTF-16 unit is two bytes, hence size times two. utf16 gives them in the machine's own
    // order, which agrees with the mark FF FE on a little-endian machine.
    f.write(reinterpret_cast<const char *>(text.utf16()), text.size() * 2);
    f.close();

    TDBInfo info;
    ASSERT_TRUE(GetDatabaseInfo(QStringLiteral("FILE NAME=") + udl, info));
    EXPECT_EQ(info.ProviderName, QStringLiteral("SQLite"));
    EXPECT_EQ(info.DataSource, QStringLiteral("/srv/line.sqlite"));
    EXPECT_FALSE(GetDatabaseInfo(QStringLiteral("FILE NAME=") + dir.filePath(QStringLiteral("none.udl")), info));
}

TEST(ConnectionString, PasswordIsMaskedAndReplacedEverywhere)
{
    const QString s = QStringLiteral("Provider=PostgreSQL;Password=s3cret;User ID=op;password=again");
    // The mask is four stars for s3cret and for again alike, so it does not give away the length.
    // Each key keeps the spelling it had, Password or password.
    const QString masked = MaskConnectionPassword(s);
    EXPECT_FALSE(masked.contains(QLatin1String("s3cret")));
    EXPECT_FALSE(masked.contains(QLatin1String("again")));
    EXPECT_EQ(masked, QStringLiteral("Provider=PostgreSQL;Password=****;User ID=op;password=****"));
    EXPECT_EQ(ReplaceConnectionPassword(QStringLiteral("A=1;Password=x;B=2"), QStringLiteral("y")),
              QStringLiteral("A=1;Password=y;B=2"));
    // Nothing to mask: an empty password shows as it is.
    EXPECT_EQ(MaskConnectionPassword(QStringLiteral("Provider=SQLite;Password=;")),
              QStringLiteral("Provider=SQLite;Password=;"));
}

TEST(ConnectionString, PasswordItemsAreRemovedWhateverTheirForm)
{
    // An item goes together with the semicolon after it, so a password at the end leaves the
    // semicolon before it in place. A semicolon inside quotes belongs to the value: cutting 'a;b'
    // at the first one would leave b' behind as an item.
    struct Case { const char *in, *out; } cases[] = {
        {"Provider=PostgreSQL;Data Source=h;Password=s3cret;User ID=op",
         "Provider=PostgreSQL;Data Source=h;User ID=op"},
        {"Password=first;Provider=SQLite;Data Source=a.db;", "Provider=SQLite;Data Source=a.db;"},
        {"Provider=SQLite;Data Source=a.db;PASSWORD=last", "Provider=SQLite;Data Source=a.db;"},
        {"Provider=X;Password=sbx1:AAAA+/==;User ID=op", "Provider=X;User ID=op"},
        {"Provider=X;Password=;User ID=op", "Provider=X;User ID=op"},
        {"Provider=X;Password='a;b';User ID=op", "Provider=X;User ID=op"},
        {"Provider=X;Password=\"a;b\"", "Provider=X;"},
        {"Provider=X; Jet OLEDB:Database Password=pw;Mode=Share", "Provider=X;Mode=Share"},
        {"Provider=X;password=one;Password=two;User ID=op", "Provider=X;User ID=op"},
        // Inside another item's value it is no key.
        {"Provider=SQLite;Data Source=/srv/password=x/a.db", "Provider=SQLite;Data Source=/srv/password=x/a.db"},
        {"Provider=SQLite;Data Source=a.db", "Provider=SQLite;Data Source=a.db"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(RemoveConnectionPassword(QString::fromLatin1(c.in)), QString::fromLatin1(c.out)) << c.in;
}

// A take tells another station's lock held past its try (a wait at the unit's line) from
// every other failure (the unit fails): by the engine's own code, never by the text.
TEST(RecordSql, LockWaitsThatRanOutAreToldFromOtherFailures)
{
    const struct Case
    {
        // SQLite extended codes carry the basic code in the low byte: 517 is 2 * 256 + 5. But
        // 42501 is 166 * 256 + 5, so that test alone would take a PostgreSQL rights failure for a
        // busy database.
        const char *code;
        bool lockWait;
    } cases[] = {
        {"55P03", true},  // PostgreSQL lock_not_available (lock_timeout, NOWAIT)
        {"42501", false}, // PostgreSQL insufficient_privilege: five digits whose low byte is 5
        {"25P02", false}, // PostgreSQL: the transaction is already aborted
        {"40P01", false}, // PostgreSQL deadlock
        {"5", true},      // SQLITE_BUSY
        {"517", true},    // SQLITE_BUSY_SNAPSHOT
        {"6", true},      // SQLITE_LOCKED
        {"19", false},    // SQLITE_CONSTRAINT
        {"", false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(RecordSql::isLockWaitError(
                      QSqlError(QStringLiteral("driver"), QStringLiteral("db"), QSqlError::StatementError,
                                QString::fromLatin1(c.code))),
                  c.lockWait)
            << c.code;
}
