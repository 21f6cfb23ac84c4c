// The two schema files make the same tables with the same columns in the same order, so a
// column added to one database and forgotten in the other is caught without a server.

#include "records/DbFixture.h"
#include "common/QtPrinters.h"

#include <gtest/gtest.h>

using dbtest::Engine;
using dbtest::SchemaTable;

TEST(SchemaFiles, SQLiteAndPostgreSQLAgreeOnTablesAndColumns)
{
    const QList<SchemaTable> sqlite = dbtest::schemaTables(Engine::SQLite);
    const QList<SchemaTable> postgres = dbtest::schemaTables(Engine::PostgreSQL);
    ASSERT_FALSE(sqlite.isEmpty());
    ASSERT_EQ(sqlite.size(), postgres.size());
    for (qsizetype t = 0; t < sqlite.size(); ++t) {
        EXPECT_EQ(sqlite[t].name.toLower(), postgres[t].name.toLower());
        QStringList a, b;
        for (const QString &c : sqlite[t].columns)
            a << c.toLower();
        for (const QString &c : postgres[t].columns)
            b << c.toLower();
        EXPECT_EQ(a, b) << sqlite[t].name.toStdString();
    }
}
