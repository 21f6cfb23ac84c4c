#pragma once
// The main window over the label demo's bench channel on a simulated programmer, with the
// real prompt windows and a scratch database (SQLite unless the fixture names PostgreSQL): a
// unit stops at its manual test, where an operator would answer. The window's close does not
// end the test program.

#include "SimBus.h"
#include "StationRig.h"
#include "dialogs/QtOperatorPrompts.h"
#include "records/DbFixture.h"
#include "shell/Main.h"

#include <QApplication>
#include <QDialog>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace shelltest {

class LabelDemoWindow
{
public:
    static constexpr int TickMs = 100;

    explicit LabelDemoWindow(dbtest::Engine engine = dbtest::Engine::SQLite) : scratch(engine) {}

    // extraKeys: configuration rows beside the channel's, the tick and the database. The
    // configuration file's path, or empty after a failed assertion.
    QString open(std::vector<Key> extraKeys = {})
    {
        EXPECT_TRUE(scratch.ok()) << scratch.error().toStdString();
        if (!scratch.ok() || !bus.start())
            return {};
        bus.addProgrammer(0);
        if (!rig.packDemoScript(QStringLiteral("label-demo.txt"), QStringLiteral("label-demo.VSF")))
            return {};
        std::vector<Key> keys = rig.oneChannel(QStringLiteral("label-demo.VSF"));
        keys.insert(keys.end(), extraKeys.begin(), extraKeys.end());
        keys.push_back({"General", "Process Interval", QString::number(TickMs)});
        keys.push_back({"DB", "Connection", scratch.connectionString()});
        const QString kfg = rig.writeConfiguration(keys);
        rig.mapPortTo(bus.slavePath());

        previous = OperatorPrompts::setInstance(&dialogs);
        window = std::make_unique<TfPell>(dm, QStringList());
        window->show();
        window->timerStartupTimer();
        window->mainLoop().terminate = [] {};
        return kfg;
    }
    // A window a test left open is closed first, so that the test ends either way.
    void close()
    {
        for (int i = 0; i < 10 && QApplication::activeModalWidget(); ++i)
            static_cast<QDialog *>(QApplication::activeModalWidget())->done(QDialog::Rejected);
        if (window)
            window->station().timerMain.stop();
        window.reset();
        OperatorPrompts::setInstance(previous);
        dm.Close();
        bus.stop();
    }

    StationRig rig;
    dbtest::ScratchDatabase scratch;
    Tdm dm;
    SimBus bus;
    QtOperatorPrompts dialogs;
    OperatorPrompts *previous = nullptr;
    std::unique_ptr<TfPell> window;
};

} // namespace shelltest
