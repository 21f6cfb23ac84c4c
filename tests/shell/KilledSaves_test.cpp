// What a save killed half-way leaves behind is gone once the station starts again; what
// another process is still writing, what an earlier build left, and files of users and tools
// that merely look alike, stay.

#include "StationRig.h"
#include "common/QtPrinters.h"
#include "common/ScriptedPrompts.h"
#include "common/TestEngine.h"
#include "engine/PellState.h"
#include "platform/AtomicFile.h"
#include "platform/KWMessageDlg.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <csignal>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using shelltest::StationRig;

QStringList hiddenIn(const QString &folder)
{
    QStringList names = QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name);
    names.removeIf([](const QString &n) { return !n.startsWith(QLatin1Char('.')) && !n.contains(QLatin1String(".new")); });
    return names;
}

void put(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly)) << path.toStdString();
    f.write(bytes);
}

// A child process copying a large file with DUPLICATEFILE, killed once the copy is under way.
void killCopyMidWay(const QString &scripts, const QString &destination)
{
    const QString source = scripts + QStringLiteral("/master.bin");
    {
        QFile big(source);
        ASSERT_TRUE(big.open(QIODevice::WriteOnly) && big.resize(qint64(4) << 30)); // sparse: made at once, copied in seconds
    }
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        TestEngine engine;
        PellState frame;
        engine.ChannelFrames[0] = &frame;
        engine.ScriptPath = scripts;
        QString message;
        bool wait = false;
        engine.ProcessLine(0, QStringLiteral("DUPLICATEFILE #master.bin#") + destination, message, wait);
        ::_exit(0);
    }
    bool underWay = false;
    for (int i = 0; i < 5000 && !underWay; ++i) {
        for (const QFileInfo &f : QDir(scripts).entryInfoList(QDir::Files | QDir::Hidden))
            underWay = underWay || (f.fileName().startsWith(QLatin1String(".copy.bin")) && f.size() > 0);
        if (!underWay)
            ::usleep(1000);
    }
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
    QFile::remove(source);
    ASSERT_TRUE(underWay) << "the copy was never seen under way";
}

pid_t deadProcess()
{
    const pid_t child = ::fork();
    if (child == 0)
        ::_exit(0);
    ::waitpid(child, nullptr, 0);
    return child;
}

TEST(KilledSaves, WhatTheyLeftIsRemovedAtTheNextStart)
{
    StationRig rig;
    const QString scripts = rig.scriptFolder();
    QDir().mkpath(scripts);
    rig.writeConfiguration({{"General", "No of Pell", "1"}, {"General", "Script Path", scripts}});
    const QString registryFolder = rig.home() + QStringLiteral("/config/Vantora");
    QDir().mkpath(registryFolder);
    put(registryFolder + QStringLiteral("/registry.ini"), "[General]\n");

    // Left by killed saves: a data-file copy, and registry writes of an earlier build's process
    // that is gone.
    put(scripts + QStringLiteral("/copy.bin"), "old copy");
    killCopyMidWay(scripts, scripts + QStringLiteral("/copy.bin"));
    if (HasFatalFailure())
        return;
    const QString dead = QStringLiteral("/registry.ini.%1-7.new").arg(deadProcess());
    ASSERT_TRUE(QFile::link(registryFolder + QStringLiteral("/registry.ini"), registryFolder + dead));
    put(registryFolder + dead + QStringLiteral(".lock"), "1\n");
    put(registryFolder + dead + QStringLiteral(".Kq81xZ"), "[Gen");

    // Staying: a save under way in a live process, a registry write of a live process, a file
    // that only looks like a leftover, and the registry's write turn.
    AtomicFile underWay(rig.dataFolder() + QStringLiteral("/Corvane.INI"));
    ASSERT_TRUE(underWay.open());
    ASSERT_TRUE(underWay.write(QByteArray("[Startup]\r\n")));
    const QStringList dataBefore = hiddenIn(rig.dataFolder());
    ASSERT_EQ(dataBefore.size(), 1) << dataBefore.join(QLatin1Char(' ')).toStdString();
    const QString live = QStringLiteral("registry.ini.%1-3.new").arg(::getpid());
    put(registryFolder + QLatin1Char('/') + live, "[General]\n");
    put(rig.home() + QStringLiteral("/.notes.backup"), "mine");
    put(registryFolder + QStringLiteral("/registry.ini.turn.lock"), "");
    ASSERT_EQ(hiddenIn(scripts).size(), 1);

    ScriptedPrompts prompts;
    prompts.answerMessage(mrOk, QStringLiteral("Unable to open database connection"));
    Tdm dm;
    const std::unique_ptr<Station> station = rig.startStation(dm);

    EXPECT_EQ(hiddenIn(scripts), QStringList());
    EXPECT_EQ(QFile(scripts + QStringLiteral("/copy.bin")).size(), 8) << "the file the copy was to replace";
    EXPECT_EQ(hiddenIn(rig.home()), QStringList{QStringLiteral(".notes.backup")});
    EXPECT_EQ(hiddenIn(registryFolder), (QStringList{live}));
    EXPECT_TRUE(QFile::exists(registryFolder + QStringLiteral("/registry.ini.turn.lock")));
    EXPECT_EQ(hiddenIn(rig.dataFolder()), dataBefore);
    EXPECT_TRUE(underWay.commit()) << underWay.errorString().toStdString();
}

// Names of users and tools that look like a save's temporary file, beside the file they name
// or not, read-only or not, and what earlier builds left (their shapes are made by others
// too, and their saves may still be under way): a start leaves every one of them, in every
// folder it cleans.
TEST(KilledSaves, FilesShapedLikeTemporariesOfOthersStay)
{
    StationRig rig;
    const QString scripts = rig.scriptFolder();
    rig.writeConfiguration({{"General", "No of Pell", "1"}, {"General", "Script Path", scripts}});
    const QString registryFolder = rig.home() + QStringLiteral("/config/Vantora");
    QDir().mkpath(registryFolder);
    put(registryFolder + QStringLiteral("/registry.ini"), "[General]\n");
    struct Look
    {
        const char *name;
        const char *whose;
        unsigned mode;
    };
    const Look looks[] = {
        {".line.KFG.before", "a user's copy before an edit", 0644},
        {".notes.txt.backup", "a user's backup", 0644},
        {".serials.csv.2026Q4", "a user's read-only quarter", 0444},
        {".line.KFG.a1B2c3", "a running rsync's temporary file", 0600},
        {".notes.txt.q3Xz9A", "a save of the build before issue 93's, killed", 0644},
        {".line.KFG.saving-Ab12Cd", "the build before's save, before it locked its file", 0644},
        {".gone.ini.saving-Zz99Yy", "the build before's killed save of a file that never came", 0600},
    };
    const QStringList folders{rig.home(), rig.dataFolder(), scripts, scripts + QStringLiteral("/temp"), registryFolder};
    for (const QString &folder : folders) {
        QDir().mkpath(folder);
        for (const char *file : {"line.KFG", "notes.txt", "serials.csv"})
            if (!QFile::exists(folder + QLatin1Char('/') + QLatin1String(file)))
                put(folder + QLatin1Char('/') + QLatin1String(file), "theirs");
        for (const Look &look : looks) {
            const QString path = folder + QLatin1Char('/') + QLatin1String(look.name);
            put(path, look.whose);
            ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), look.mode), 0);
        }
    }

    ScriptedPrompts prompts;
    prompts.answerMessage(mrOk, QStringLiteral("Unable to open database connection"));
    Tdm dm;
    const std::unique_ptr<Station> station = rig.startStation(dm);

    for (const QString &folder : folders) {
        for (const Look &look : looks) {
            QFile file(folder + QLatin1Char('/') + QLatin1String(look.name));
            EXPECT_TRUE(file.open(QIODevice::ReadOnly) && file.readAll() == look.whose)
                << look.whose << " (" << look.name << ") in " << folder.toStdString();
        }
    }
}

} // namespace
