#pragma once
// CommandsTest over a scratch production database of each engine: the records read and
// write a real schema, and sql() puts rows in place with bound values.

#include "CommandsFixture.h"

#include "records/DbFixture.h"

#include <QSqlError>
#include <QSqlQuery>

#include <memory>

class CommandsDbTest : public CommandsTest, public ::testing::WithParamInterface<dbtest::Engine>
{
protected:
    void SetUp() override
    {
        DBTEST_REQUIRE_ENGINE(GetParam());
        CommandsTest::SetUp();
        scratch = std::make_unique<dbtest::ScratchDatabase>(GetParam());
        ASSERT_TRUE(scratch->ok()) << scratch->error().toStdString();
        dm.SetConnectionString(scratch->connectionString());
        ASSERT_TRUE(dm.Open());
        records.AttachDataModule(&dm);
    }

    void TearDown() override
    {
        records.AttachDataModule(nullptr);
        dm.Close();
    }

    void sql(const QString &statement, const QVariantList &values)
    {
        QSqlQuery q(dm.Database());
        bool ok = q.prepare(statement);
        for (const QVariant &v : values)
            q.addBindValue(v);
        ok = ok && q.exec();
        ASSERT_TRUE(ok) << statement.toStdString() << ": " << q.lastError().text().toStdString();
    }

    std::unique_ptr<dbtest::ScratchDatabase> scratch;
    Tdm dm;
};
