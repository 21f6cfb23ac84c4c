#pragma once
// A station in a private home: its own data and settings folders, a configuration file
// written from key/value rows, Corvane.INI mapping COM1 to a pseudo-terminal, and a
// recorder that decodes every request the station put on the line.

#include "Pty.h"
#include "SimFrame.h"
#include "engine/ScriptFile.h"
#include "platform/Clock.h"
#include "platform/IniFile.h"
#include "records/DModule.h"
#include "shell/MainLoop.h"
#include "shell/Startup.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <unistd.h>

#include <functional>
#include <memory>
#include <vector>

namespace shelltest {

// The production records that passed so far.
inline int passedUnits(const QSqlDatabase &db)
{
    QSqlQuery q(db);
    EXPECT_TRUE(q.exec(QStringLiteral("SELECT COUNT(*) FROM ProgStatus WHERE Status = 'PASS'")));
    return q.next() ? q.value(0).toInt() : -1;
}

struct Key
{
    QString section, key, value;
};

class StationRig
{
public:
    StationRig()
    {
        qputenv("XDG_DATA_HOME", m_home.filePath(QStringLiteral("data")).toLocal8Bit());
        qputenv("XDG_CONFIG_HOME", m_home.filePath(QStringLiteral("config")).toLocal8Bit());
        m_dataFolder = m_home.filePath(QStringLiteral("data/Vantora/Corvane"));
        QDir().mkpath(m_dataFolder);
        QDir().mkpath(programFolder());
    }
    ~StationRig()
    {
        qunsetenv("XDG_DATA_HOME");
        qunsetenv("XDG_CONFIG_HOME");
    }

    QString home() const { return m_home.path(); }
    QString dataFolder() const { return m_dataFolder; }
    QString programFolder() const { return m_home.filePath(QStringLiteral("program")); }

    // COM1 of Corvane.INI on a fresh pseudo-terminal.
    bool mapPortToPty()
    {
        QString error;
        if (!m_pty.open(&error)) {
            ADD_FAILURE() << error.toStdString();
            return false;
        }
        IniFile ini(m_dataFolder + QStringLiteral("/Corvane.INI"));
        return ini.WriteString(QStringLiteral("Ports"), QStringLiteral("COM1"), m_pty.slavePath());
    }

    // COM1 of Corvane.INI on a device that is already there (a simulator's terminal).
    void mapPortTo(const QString &device)
    {
        IniFile(m_dataFolder + QStringLiteral("/Corvane.INI"))
            .WriteString(QStringLiteral("Ports"), QStringLiteral("COM1"), device);
    }

    // A station on the written configuration, its data read and its port open; the start-up
    // timer is stopped, so the test drives what follows.
    std::unique_ptr<Station> openStation(Tdm &dm)
    {
        auto station = startStation(dm);
        EXPECT_TRUE(station->PortOpen());
        return station;
    }
    // The same, with no port asked for.
    std::unique_ptr<Station> startStation(Tdm &dm)
    {
        auto station = std::make_unique<Station>(dm, m_dataFolder, programFolder());
        station->FormCreate({});
        station->timerStartup.stop();
        EXPECT_TRUE(station->ReadData());
        return station;
    }

    // Writes folder/name with the rows and names it in Corvane.INI as the one to load.
    QString writeConfiguration(const std::vector<Key> &keys, const QString &name = QStringLiteral("line"))
    {
        const QString path = m_home.filePath(name + QStringLiteral(".KFG"));
        IniFile kfg(path);
        for (const Key &k : keys)
            kfg.WriteString(k.section, k.key, k.value);
        IniFile ini(m_dataFolder + QStringLiteral("/Corvane.INI"));
        ini.WriteString(QStringLiteral("Startup"), QStringLiteral("DataPath"), m_home.path() + QLatin1Char('/'));
        ini.WriteString(QStringLiteral("Startup"), QStringLiteral("UseData"), name);
        return path;
    }

    // The rig's script folder.
    QString scriptFolder() const { return m_home.filePath(QStringLiteral("scripts")); }

    // A demo script of scripts/demo/ stored in the script folder as the station reads
    // scripts; false, with the test told why, when it cannot be.
    // edit, where given, changes its text first.
    bool packDemoScript(const QString &demo, const QString &storedName,
                        const std::function<void(QByteArray &)> &edit = nullptr)
    {
        QFile plain(QFileInfo(QStringLiteral(__FILE__)).absolutePath() + QStringLiteral("/../../scripts/demo/") + demo);
        if (!plain.open(QIODevice::ReadOnly)) {
            ADD_FAILURE() << "no demo script " << demo.toStdString();
            return false;
        }
        QByteArray text = plain.readAll();
        if (edit)
            edit(text);
        QByteArray stored;
        QString message;
        if (!ScriptFile::pack(text, stored, message)) {
            ADD_FAILURE() << message.toStdString();
            return false;
        }
        QDir().mkpath(scriptFolder());
        QFile vsf(QDir(scriptFolder()).filePath(storedName));
        return vsf.open(QIODevice::WriteOnly) && vsf.write(stored) == stored.size();
    }

    // One channel on COM1 at address 0 running a script of the script folder.
    std::vector<Key> oneChannel(const QString &scriptFile) const
    {
        return {
            {"General", "No of Pell", "1"},
            {"General", "COM Port", "COM1"},
            {"General", "Timeout", "200"},
            {"General", "Script Path", scriptFolder()},
            {"General", "Confirm Shutdown", "0"},
            {"Pell Module 0", "Address", "0"},
            {"Pell Module 0", "Script File", scriptFile},
        };
    }

    // The rows of a station whose channels 0..count-1 run the same script, each on the
    // programmer of its own number.
    std::vector<Key> channels(int count, const QString &scriptFile) const
    {
        std::vector<Key> keys = oneChannel(scriptFile);
        keys.push_back({"General", "No of Pell", QString::number(count)});
        for (int c = 1; c < count; ++c) {
            const QString section = QStringLiteral("Pell Module %1").arg(c);
            keys.push_back({section, "Address", QString::number(c)});
            keys.push_back({section, "Script File", scriptFile});
        }
        return keys;
    }

    // The requests that reached the far end of the line so far.
    std::vector<SimFrame::Request> requests()
    {
        char buffer[4096];
        for (;;) {
            const ssize_t n = ::read(m_pty.masterFd(), buffer, sizeof buffer);
            if (n <= 0)
                break;
            for (ssize_t i = 0; i < n; ++i)
                if (m_decoder.feed(std::uint8_t(buffer[i])) == SimFrame::RequestDecoder::Event::Request)
                    m_requests.push_back(m_decoder.request());
        }
        return m_requests;
    }

private:
    QTemporaryDir m_home;
    QString m_dataFolder;
    Pty m_pty;
    SimFrame::RequestDecoder m_decoder;
    std::vector<SimFrame::Request> m_requests;
};

// A fixture over a whole station in a rig, driven tick by tick through its main loop (which
// never ends the program); the loop goes first, then the station, then the database.
template <class Base = ::testing::Test>
class StationLoopTest : public Base
{
protected:
    // Opens the station on the configuration the rig holds and binds its main loop.
    void openStationLoop()
    {
        station = rig.openStation(dm);
        if (::testing::Test::HasFailure())
            FAIL() << "the station did not open its port";
        loop = std::make_unique<MainLoop>(*station);
        loop->bindEvents();
        loop->terminate = [] {};
    }
    void TearDown() override
    {
        loop.reset();
        station.reset();
        dm.Close();
    }

    StationRig rig;
    Tdm dm;
    std::unique_ptr<Station> station;
    std::unique_ptr<MainLoop> loop;
};

} // namespace shelltest
