#pragma once
// An engine with one channel frame, the fake link, a fake clock, and the neighbours'
// operations bound to small doubles; every binding is undone after each test.

#include "commands/InstallCommands.h"
#include "commands/CommandSupport.h"
#include "engine/RecordOps.h"
#include "link/ProtocolConstants.h"
#include "platform/Clock.h"
#include "engine/BrixScript.h"
#include "engine/PellState.h"

#include "FakeLink.h"
#include "common/QtPrinters.h"
#include "jobs/Jobs.h"

#include <gtest/gtest.h>

inline QByteArray bytes(std::initializer_list<int> values)
{
    QByteArray out;
    for (int v : values)
        out.append(char(v));
    return out;
}

class CommandsTest : public ::testing::Test
{
protected:
    static constexpr int Ch = 3;

    void SetUp() override
    {
        installCommands(engine);
        engine.services().link = &link;
        engine.services().records = &records;
        records.autoProgFields = &autoProgFields;
        link_ = &link;
        state.SetAddressNode(5);
        engine.ChannelFrames[Ch] = &state;
        // The programmer's status and version come from the test's fields; every other
        // request goes to the queue and is recorded.
        link.responder = [this](const FakeLink::Request &r) -> std::optional<FakeLink::Answer> {
            if (r.code == WireCommand::SystemStatus) {
                ++statusPolls;
                if (!statusOk)
                    return FakeLink::Answer{false, 25, {}};
                return FakeLink::Answer{true, 0, bytes({0, statusError, statusState, statusFlags})};
            }
            if (r.code == WireCommand::Version) {
                ++versionReads;
                // "Version 5.33k" is sent as the four characters 5, 3, 3, k.
                const QString digits = firmware.mid(8).remove(QLatin1Char('.'));
                if (digits.size() != 4)
                    return FakeLink::Answer{false, 25, {}};
                return FakeLink::Answer{true, 0, digits.toLatin1()};
            }
            return std::nullopt;
        };
        Jobs::of(engine).projects.Fetch = [this](int channel, int) {
            if (!previewOk)
                return false;
            engine.ProjectPreview[channel] = std::make_unique<QStringList>(preview);
            state.labVersion.hint = preview.join(QStringLiteral("\r\n"));
            return true;
        };
    }

    // The record operations the commands call, noted instead of written.
    struct NotedRecords : RecordOps
    {
        using RecordOps::RecordOps;
        QStringList *autoProgFields = nullptr;
        // Answers record reads when set.
        std::function<bool(QString &value, const QString &field, QString &message)> writeData;
        void UpdateAutoProgField(int, int code, const QString &project) override
        {
            *autoProgFields << QString::number(code) + QLatin1Char(':') + project;
        }
        bool GetWriteData(int channel, QString &value, const QString &field, QString &message) override
        {
            return writeData ? writeData(value, field, message) : RecordOps::GetWriteData(channel, value, field, message);
        }
    };

    bool run(const QString &line)
    {
        wait = false;
        return engine.ProcessLine(Ch, line, message, wait);
    }

    // Runs the line as the channel's current script line, as the runner does.
    bool runAsScript(const QStringList &lines, int current = 0)
    {
        engine.ScriptLines[Ch] = lines;
        engine.CurrentLine[Ch] = current;
        return run(lines.at(current));
    }

    QList<int> codes() const
    {
        QList<int> out;
        for (const FakeLink::Request &r : link_->requests)
            out << r.code;
        return out;
    }

    FakeClock clock;
    Clock::ScopedSource clockScope{&clock};
    TBrixScript engine;
    PellState state;
    FakeLink link;
    FakeLink *link_ = nullptr;
    QString message = QStringLiteral("unchanged");
    bool wait = false;

    bool statusOk = true;
    int statusError = 0;
    int statusState = 1;
    int statusFlags = 0;
    int statusPolls = 0;
    QString firmware = QStringLiteral("Version 5.33k");
    int versionReads = 0;
    bool previewOk = true;
    QStringList preview;
    QStringList autoProgFields;
    NotedRecords records{engine};
};
