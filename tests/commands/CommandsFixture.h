#pragma once
// An engine with one channel frame, the fake link, a fake clock, and the neighbours'
// operations bound to small doubles; every binding is undone after each test.

#include "commands/CommandSupport.h"
#include "platform/Clock.h"
#include "engine/BrixScript.h"
#include "engine/PellState.h"

#include "FakeLink.h"
#include "common/QtPrinters.h"

#include <gtest/gtest.h>

class CommandsTest : public ::testing::Test
{
protected:
    static constexpr int Ch = 3;

    void SetUp() override
    {
        auto link = std::make_unique<FakeLink>();
        link_ = link.get();
        engine.setLink(std::move(link));
        state.SetAddressNode(5);
        engine.ChannelFrames[Ch] = &state;
        CommandServices &s = commandServices();
        s = CommandServices{};
        s.getSystemStatus = [this](TBrixScript &, int, int) {
            ++statusPolls;
            if (!statusOk)
                return false;
            state.SetSystemErrorStatus(statusError);
            state.SetSystemStatus(statusState);
            if (!statusCaption.isEmpty())
                state.SetCurrentStatusCaption(statusCaption);
            return true;
        };
        s.getFirmwareVersion = [this](TBrixScript &, int) {
            ++versionReads;
            if (firmware.isEmpty())
                return false;
            state.SetVersionNumber(firmware);
            return true;
        };
        s.getPreviewRetry = [this](TBrixScript &, int channel, int) {
            if (!previewOk)
                return false;
            engine.ProjectPreview[channel] = std::make_unique<QStringList>(preview);
            state.labVersion.hint = preview.join(QStringLiteral("\r\n"));
            return true;
        };
        s.updateAutoProgField = [this](TBrixScript &, int, int code, const QString &project) {
            autoProgFields << QString::number(code) + QLatin1Char(':') + project;
        };
    }

    void TearDown() override { commandServices() = CommandServices{}; }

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
    FakeLink *link_ = nullptr;
    QString message = QStringLiteral("unchanged");
    bool wait = false;

    bool statusOk = true;
    int statusError = 0;
    int statusState = 1;
    int statusPolls = 0;
    QString statusCaption = QStringLiteral("Programmer is Waiting"); // empty: left alone
    QString firmware = QStringLiteral("Version 5.33k");
    int versionReads = 0;
    bool previewOk = true;
    QStringList preview;
    QStringList autoProgFields;
};

inline QByteArray bytes(std::initializer_list<int> values)
{
    QByteArray out;
    for (int v : values)
        out.append(char(v));
    return out;
}
