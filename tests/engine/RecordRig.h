#pragma once
// An engine with four channels on a throw-away production database, and an outside
// connection that reads and writes the database as another program would.

#include "records/DModule.h"
#include "records/DbFixture.h"
#include "engine/BrixScript.h"
#include "engine/RecordOps.h"
#include "common/TestEngine.h"

#include <QSqlQuery>
#include <QSqlRecord>
#include <QVariant>

#include <array>
#include <memory>

#include <gtest/gtest.h>

namespace recordtest {

class RecordRig : public ::testing::TestWithParam<dbtest::Engine>
{
protected:
    void SetUp() override
    {
        DBTEST_REQUIRE_ENGINE(GetParam());
        scratch = std::make_unique<dbtest::ScratchDatabase>(GetParam());
        ASSERT_TRUE(scratch->ok()) << scratch->error().toStdString();
        dm.SetConnectionString(scratch->connectionString());
        ASSERT_TRUE(dm.Open());
        outside.SetConnectionString(scratch->connectionString());
        ASSERT_TRUE(outside.Open());
        engine.NoDialogs = true;
        engine.iNumBrix = int(frames.size());
        for (int i = 0; i < int(frames.size()); ++i) {
            frames[i].SetMachineName(QStringLiteral("Brix%1").arg(i + 1));
            frames[i].SetScriptName(QStringLiteral("Unit.VSF"));
            engine.ChannelFrames[i] = &frames[i];
        }
        engine.records().AttachDataModule(&dm);
    }

    void TearDown() override
    {
        outside.Close();
        dm.Close();
    }

    bool run(int channel, const QString &line)
    {
        wait = false;
        return engine.ProcessLine(channel, line, message, wait);
    }

    // Runs a statement as an outside program; for a select, the first row's first value.
    QVariant sql(const QString &statement, const QVariantList &values = {})
    {
        QSqlQuery q(outside.Database());
        // Statements without values run unprepared: PostgreSQL prepares no DDL.
        bool ok = false;
        if (values.isEmpty()) {
            ok = q.exec(statement);
        } else {
            ok = q.prepare(statement);
            for (const QVariant &v : values)
                q.addBindValue(v);
            ok = ok && q.exec();
        }
        if (!ok) {
            ADD_FAILURE() << statement.toStdString() << ": " << q.lastError().text().toStdString();
            return {};
        }
        return q.next() ? q.value(0) : QVariant();
    }

    QString cell(const char *column, int id, const char *table = "ProgStatus")
    {
        return sql(QStringLiteral("SELECT %1 FROM %2 WHERE Id = ?").arg(QLatin1String(column), QLatin1String(table)),
                   {id})
            .toString();
    }

    // Makes the channel's record with GETUNIQUEID.
    int newRecord(int channel)
    {
        EXPECT_TRUE(run(channel, QStringLiteral("GetUniqueId"))) << message.toStdString();
        return frames[channel].GetId();
    }

    std::unique_ptr<dbtest::ScratchDatabase> scratch;
    Tdm dm;
    Tdm outside;
    TestEngine engine;
    std::array<PellState, 4> frames;
    QString message;
    bool wait = false;
};

} // namespace recordtest
