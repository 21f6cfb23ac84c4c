// Every way the station replaces a file, against every shape the file can have where it
// lives: the content is all new or all old, links stay as they were, the file keeps its
// mode, nothing is left beside it, and a refusal says why.
//
// One test per shape, each running every replacement through the station's own code. The
// full disks are real tmpfs mounts and the link limit a small ext4 image: those shapes need
// root and skip elsewhere.

#include "MainLoopRig.h"
#include "common/FullDisk.h"
#include "common/LogCapture.h"
#include "common/QtPrinters.h"
#include "common/SimulatedBus.h"
#include "common/TestEngine.h"
#include "engine/PellState.h"
#include "platform/Registry.h"
#include "records/DbFixture.h"
#include "records/RecordReport.h"
#include "records/UnitClosing.h"
#include "shell/BatchStatistics.h"
#include "shell/ConfigurationFile.h"
#include "shell/CorvaneIni.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <memory>
#include <optional>

namespace {

using shelltest::LoopRig;

QByteArray bytesOf(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<unreadable>");
}

void put(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
    ASSERT_EQ(f.write(bytes), bytes.size()) << path.toStdString();
}

struct stat statOf(const QString &path)
{
    struct stat st {};
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0)
        st.st_ino = 0;
    return st;
}

QString linkText(const QString &path)
{
    char buffer[4096];
    const ssize_t n = ::readlink(QFile::encodeName(path).constData(), buffer, sizeof buffer);
    return n < 0 ? QString() : QFile::decodeName(QByteArray(buffer, int(n)));
}

// Every name in a folder, hidden ones too.
QStringList entriesOf(const QString &folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
}

struct Outcome
{
    bool ok = false;
    QString reason; // what the station said or logged about it
};

// One way the station replaces a file.
struct Replacer
{
    const char *name;
    // Where the station keeps the file, below the folder a test gives it.
    std::function<QString()> relativePath;
    QByteArray old;
    unsigned mode;
    // Files the replacement reads, made beside the file (or elsewhere below root) before the
    // shape is finished; may be empty.
    std::function<void(const QString &path, const QString &root)> prepare;
    std::function<Outcome(const QString &path)> replace;
    // The content the replacement writes, whole.
    std::function<bool(const QByteArray &)> isNew;
};

enum class Shape
{
    Plain,
    SymbolicLink,
    ChainOfTwoLinks,
    HardLink,
    ReadOnlyFile,
    ReadOnlyFolder,
    FullByBytes,
    FullByInodes,
    AtLinkLimit,
};

const char *shapeName(Shape s)
{
    switch (s) {
    case Shape::Plain: return "Plain";
    case Shape::SymbolicLink: return "SymbolicLink";
    case Shape::ChainOfTwoLinks: return "ChainOfTwoLinks";
    case Shape::HardLink: return "HardLink";
    case Shape::ReadOnlyFile: return "ReadOnlyFile";
    case Shape::ReadOnlyFolder: return "ReadOnlyFolder";
    case Shape::FullByBytes: return "FullByBytes";
    case Shape::FullByInodes: return "FullByInodes";
    case Shape::AtLinkLimit: return "AtLinkLimit";
    }
    return "?";
}

// One file that has as many names as its file system allows (65 000 on ext4), in a small
// ext4 image made for the test; each replacement takes one more name for its own file in
// its turn, after giving one back.
class LinkLimitDisk
{
public:
    LinkLimitDisk()
    {
        const QString image = m_dir.filePath(QStringLiteral("disk.img"));
        m_mount = m_dir.filePath(QStringLiteral("mnt"));
        QDir().mkpath(m_mount);
        QFile img(image);
        if (!img.open(QIODevice::WriteOnly) || !img.resize(32 << 20))
            return;
        img.close();
        if (QProcess::execute(QStringLiteral("mkfs.ext4"), {QStringLiteral("-q"), QStringLiteral("-F"), image}) != 0
            || QProcess::execute(QStringLiteral("mount"), {QStringLiteral("-o"), QStringLiteral("loop"), image, m_mount}) != 0)
            return;
        m_mounted = true;
        put(file(), "x");
        QDir().mkpath(m_mount + QStringLiteral("/links"));
        // The file itself and these leave room for exactly one more name.
        for (int i = 0; i < 64998; ++i)
            if (::link(QFile::encodeName(file()).constData(), QFile::encodeName(filler(i)).constData()) != 0)
                return;
        m_ready = true;
    }
    ~LinkLimitDisk()
    {
        if (m_mounted)
            ::umount2(QFile::encodeName(m_mount).constData(), MNT_DETACH);
    }
    bool ready() const { return m_ready; }
    QString root() const { return m_mount; }
    QString file() const { return m_mount + QStringLiteral("/file"); }
    QString filler(int i) const { return m_mount + QStringLiteral("/links/%1").arg(i); }

private:
    QTemporaryDir m_dir;
    QString m_mount;
    bool m_mounted = false;
    bool m_ready = false;
};

class FileShapes : public ::testing::TestWithParam<Shape>
{
protected:
    FileShapes() { m_replacers = replacers(); }

    std::vector<Replacer> replacers();
    void check(const Replacer &r, int index);
    LoopRig &loop()
    {
        if (!m_loop)
            m_loop = std::make_unique<LoopRig>();
        return *m_loop;
    }

    // A database for the record report, made at its first use.
    Tdm &reportDatabase()
    {
        if (!m_database) {
            m_database = std::make_unique<dbtest::ScratchDatabase>(dbtest::Engine::SQLite);
            m_dm.SetConnectionString(m_database->connectionString());
            m_dm.Open();
        }
        return m_dm;
    }

    std::vector<Replacer> m_replacers;
    std::unique_ptr<LoopRig> m_loop;
    std::unique_ptr<dbtest::ScratchDatabase> m_database;
    Tdm m_dm;
    std::optional<LinkLimitDisk> m_linkLimit;
    QString m_source; // what DUPLICATEFILE copies
};

const QString kConfigKey = QStringLiteral("Software\\Vantora\\Incremental");

// What a writer of the station makes of a first write on a file of its own (the registry
// store, the kept closings), as the old content of the shapes.
QByteArray registryText()
{
    QTemporaryDir home;
    const QByteArray saved = qgetenv("XDG_CONFIG_HOME");
    qputenv("XDG_CONFIG_HOME", home.path().toLocal8Bit());
    {
        RegIniFile store(kConfigKey);
        store.WriteString(QStringLiteral("INC1\\Held"), QStringLiteral("1007"), QStringLiteral("3@station"));
        store.WriteString(QStringLiteral("INC1"), QStringLiteral("Current Value"), QStringLiteral("1008"));
    }
    qputenv("XDG_CONFIG_HOME", saved);
    return bytesOf(home.path() + QStringLiteral("/Vantora/registry.ini"));
}

UnitClosing closing(int id)
{
    UnitClosing c;
    c.table = QStringLiteral("ProgStatus");
    c.id = id;
    c.machine = QStringLiteral("Bay 1");
    c.status = QStringLiteral("FAIL");
    c.errorMessage = QStringLiteral("Verify failed");
    return c;
}

QByteArray closingsText()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("PendingClosings.json"));
    PendingClosings([path] { return path; })
        .add(closing(41), QStringLiteral("Provider=SQLite;Data Source=a.sqlite"));
    return bytesOf(path);
}

// A script line, run on channel 0 by an engine as the station builds it.
Outcome runLine(const QString &scriptFolder, const QString &line)
{
    TestEngine engine;
    PellState frame;
    engine.ChannelFrames[0] = &frame;
    engine.ScriptPath = scriptFolder;
    QString message;
    bool wait = false;
    const bool ok = engine.ProcessLine(0, line, message, wait);
    return Outcome{ok, message};
}

// What the programmer of readInto() holds.
const QByteArray kTargetFlash(0x100, 'r');

// A READ line of a unit's script that puts what it reads into the file at path, against a
// programmer of a simulated bus.
Outcome readInto(const QString &path, const QString &destination)
{
    SimulatedBus bus;
    TestEngine engine;
    PellState frame;
    bus.attachChannels(engine, {&frame, 1});
    engine.Coms.setTimeout(100);
    engine.Coms.SetAttempts(3);
    engine.AutoProgram = true;
    engine.ScriptPath = QFileInfo(path).absolutePath();
    SimProgrammer &p = bus.programmer(0);
    p.testFamily = 7;
    p.testFlashUnit = 64;
    p.targetFlash.write(0, kTargetFlash);
    frame.MicroType = QChar(7);
    frame.DeviceFlashAlign = 64;
    QString message;
    bool wait = false;
    const bool ok = engine.ProcessLine(0, QStringLiteral("NMBFLASHREAD 0 0x100 %1 #%2#").arg(destination, path), message,
                                       wait);
    return Outcome{ok && !wait, message};
}

int closingsIn(const QByteArray &bytes)
{
    const QJsonDocument doc = QJsonDocument::fromJson(bytes);
    return doc.isArray() ? int(doc.array().size()) : -1;
}

std::vector<Replacer> FileShapes::replacers()
{
    const QByteArray kfg = "[General]\r\nNo of Pell=1\r\n";
    const QByteArray kfgChanged = "[General]\r\nNo of Pell=2\r\nBatch Counting=1\r\n";
    const QByteArray data(600, 'o');
    std::vector<Replacer> all;

    all.push_back({"configuration save (.KFG)", [] { return QStringLiteral("line.KFG"); }, kfg, 0640,
                   [kfgChanged](const QString &path, const QString &) {
                       put(QFileInfo(path).absolutePath() + QStringLiteral("/line.KF~"), kfgChanged);
                   },
                   [](const QString &path) {
                       LogCapture log("corvane.config");
                       QString error;
                       const bool ok = ConfigurationFile(QFileInfo(path).absolutePath() + QLatin1Char('/'),
                                                         QStringLiteral("line"))
                                           .save(&error)
                                       == ConfigurationFile::SaveResult::Saved;
                       return Outcome{ok, error + QLatin1Char('\n') + log.text()};
                   },
                   [kfgChanged](const QByteArray &b) { return b == kfgChanged; }});

    all.push_back({"configuration load (.KF~)", [] { return QStringLiteral("line.KF~"); }, kfg, 0640,
                   [kfgChanged](const QString &path, const QString &) {
                       put(QFileInfo(path).absolutePath() + QStringLiteral("/line.KFG"), kfgChanged);
                   },
                   [](const QString &path) {
                       QString error;
                       const bool ok = ConfigurationFile(QFileInfo(path).absolutePath() + QLatin1Char('/'),
                                                         QStringLiteral("line"))
                                           .openWorkingCopy(&error)
                                       != nullptr;
                       return Outcome{ok, error};
                   },
                   [kfgChanged](const QByteArray &b) { return b == kfgChanged; }});

    all.push_back({"Corvane.INI", [] { return QStringLiteral("Corvane.INI"); },
                   "[Startup]\r\nUseData=line\r\n[Batch Stats]\r\nBatch Id=B1\r\n", 0640, nullptr,
                   [](const QString &path) {
                       CorvaneIni ini(QFileInfo(path).absolutePath());
                       const bool ok = ini.ini().WriteString(QStringLiteral("Batch Stats"), QStringLiteral("Batch Id"),
                                                             QStringLiteral("B2"));
                       return Outcome{ok, ini.ini().errorString()};
                   },
                   [](const QByteArray &b) { return b == "[Startup]\r\nUseData=line\r\n[Batch Stats]\r\nBatch Id=B2\r\n"; }});

    all.push_back({"registry store", [] { return QStringLiteral("Vantora/registry.ini"); }, registryText(), 0600,
                   nullptr,
                   [](const QString &path) {
                       const QByteArray saved = qgetenv("XDG_CONFIG_HOME");
                       qputenv("XDG_CONFIG_HOME", QFileInfo(path).absolutePath().chopped(8).toLocal8Bit());
                       LogCapture log("corvane.platform.registry");
                       Outcome out;
                       {
                           RegIniFile store(kConfigKey);
                           out.ok = store.WriteString(QStringLiteral("INC1"), QStringLiteral("Current Value"),
                                                      QStringLiteral("1009"));
                       }
                       out.reason = log.text();
                       qputenv("XDG_CONFIG_HOME", saved);
                       return out;
                   },
                   [](const QByteArray &b) {
                       return b.contains("Current%20Value=1009") && b.contains("1007=3@station") && !b.contains("1008");
                   }});

    all.push_back({"kept closings", [] { return QStringLiteral("PendingClosings.json"); }, closingsText(), 0640,
                   nullptr,
                   [](const QString &path) {
                       // A closing that cannot be kept is only logged, naming the file.
                       LogCapture log("corvane.records", QtWarningMsg);
                       PendingClosings([path] { return path; })
                           .add(closing(42), QStringLiteral("Provider=SQLite;Data Source=a.sqlite"));
                       return Outcome{!log.text().contains(path), log.text()};
                   },
                   [](const QByteArray &b) { return closingsIn(b) == 2; }});

    all.push_back({"WRITEDATATOFILE", [] { return QStringLiteral("unit.bin"); }, data, 0640, nullptr,
                   [](const QString &path) {
                       return runLine(QFileInfo(path).absolutePath(),
                                      QStringLiteral("WRITEDATATOFILE 0 1 BYTE NoVerify 0x41|x|") + path);
                   },
                   [data](const QByteArray &b) { return b == QByteArray(data).replace(0, 1, "A"); }});

    all.push_back({"DUPLICATEFILE", [] { return QStringLiteral("copy.bin"); }, data, 0640,
                   [this](const QString &, const QString &root) {
                       m_source = root + QStringLiteral("/source/master.bin");
                       put(m_source, QByteArray(300, 'n'));
                   },
                   [this](const QString &path) {
                       return runLine(QFileInfo(m_source).absolutePath(),
                                      QStringLiteral("DUPLICATEFILE #") + m_source + QLatin1Char('#') + path);
                   },
                   [](const QByteArray &b) { return b == QByteArray(300, 'n'); }});

    all.push_back({"batch summary",
                   [this] {
                       return QStringLiteral("BatchSummary_B1_") + loop().now.date().toString(QStringLiteral("MMddyy"));
                   },
                   "an earlier report\r\n", 0640, nullptr,
                   [this](const QString &path) {
                       LoopRig &r = loop();
                       LogCapture log("corvane.shell");
                       r.station->DataFolder = QFileInfo(path).absolutePath() + QLatin1Char('/');
                       r.loop->SetBatchID(QStringLiteral("B1"));
                       const QString written = r.loop->BatchStatsReport();
                       return Outcome{written == path, log.text()};
                   },
                   [](const QByteArray &b) {
                       return b.startsWith("Vantora\r\n") && b.endsWith("Programming Information:\r\n");
                   }});

    all.push_back({"READ into FILE", [] { return QStringLiteral("back.bin"); }, data, 0640, nullptr,
                   [](const QString &path) { return readInto(path, QStringLiteral("FILE")); },
                   [](const QByteArray &b) { return b == kTargetFlash; }});

    all.push_back({"READ into HEXFILE", [] { return QStringLiteral("back.hex"); }, data, 0640, nullptr,
                   [](const QString &path) { return readInto(path, QStringLiteral("HEXFILE")); },
                   [](const QByteArray &b) {
                       return b.startsWith(":10000000") && b.endsWith(":00000001FF\r\n") && b.count('\n') == 17;
                   }});

    all.push_back({"record report", [] { return QStringLiteral("Widget_121326_57.TXT"); }, "an earlier report\r\n",
                   0640, nullptr,
                   [this](const QString &path) {
                       ReportInputs in;
                       in.applicationTitle = QStringLiteral("Vantora Corvane");
                       QString message;
                       const bool ok = LogInfoToText(&reportDatabase(), 57, path, message, in);
                       return Outcome{ok, message};
                   },
                   [](const QByteArray &b) {
                       return b.startsWith("Corvane: Programming Script - Single Iteration Diagnostic Report.\r\n")
                              && b.contains("Database Info:");
                   }});
    return all;
}

// Builds the shape for one replacement, lets the station replace the file, and checks it.
void FileShapes::check(const Replacer &r, int index)
{
    SCOPED_TRACE(r.name);
    const Shape shape = GetParam();
    QTemporaryDir own;
    const QString root = shape == Shape::AtLinkLimit ? m_linkLimit->root() + QStringLiteral("/%1").arg(index) : own.path();
    const QString path = root + QStringLiteral("/station/") + r.relativePath();
    const QString folder = QFileInfo(path).absolutePath();
    const QString name = QFileInfo(path).fileName();
    QDir().mkpath(folder);

    std::optional<FullDisk> disk;
    if (shape == Shape::FullByBytes)
        disk.emplace(folder, 64);
    if (shape == Shape::FullByInodes)
        disk.emplace(folder, 256, 8);
    ASSERT_TRUE(!disk || disk->mounted());

    // The file the path leads to, and every other name of it.
    QString real = path;
    QStringList folders{folder};
    const auto link = [](const QString &target, const QString &at) {
        ASSERT_TRUE(QFile::link(target, at)) << at.toStdString();
    };
    switch (shape) {
    case Shape::SymbolicLink:
        real = root + QStringLiteral("/real/") + name;
        put(real, r.old);
        link(real, path);
        folders << QFileInfo(real).absolutePath();
        break;
    case Shape::ChainOfTwoLinks: {
        real = root + QStringLiteral("/real/") + name;
        const QString middle = root + QStringLiteral("/middle/") + name;
        put(real, r.old);
        QDir().mkpath(QFileInfo(middle).absolutePath());
        link(real, middle);
        // The first link is relative, as a link made by hand often is.
        link(QDir(folder).relativeFilePath(middle), path);
        folders << QFileInfo(real).absolutePath() << QFileInfo(middle).absolutePath();
        break;
    }
    case Shape::HardLink:
        put(path, r.old);
        QDir().mkpath(root + QStringLiteral("/twin"));
        ASSERT_EQ(::link(QFile::encodeName(path).constData(), QFile::encodeName(root + QStringLiteral("/twin/") + name).constData()), 0);
        folders << root + QStringLiteral("/twin");
        break;
    case Shape::AtLinkLimit:
        ASSERT_EQ(::link(QFile::encodeName(m_linkLimit->file()).constData(), QFile::encodeName(path).constData()), 0)
            << std::strerror(errno);
        put(path, r.old);
        break;
    default:
        put(path, r.old);
    }
    if (HasFatalFailure())
        return;
    const unsigned mode = shape == Shape::ReadOnlyFile ? (r.mode & ~0222u) : r.mode;
    ASSERT_EQ(::chmod(QFile::encodeName(real).constData(), mode), 0);
    if (r.prepare)
        r.prepare(path, root);
    if (shape == Shape::ReadOnlyFolder) {
        ASSERT_EQ(::chmod(QFile::encodeName(folder).constData(), 0555), 0);
    }
    if (shape == Shape::FullByBytes) {
        ASSERT_TRUE(disk->fill());
    }
    if (shape == Shape::FullByInodes)
        disk->fillInodes();

    const struct stat before = statOf(real);
    const QString pathLink = linkText(path);
    std::vector<QStringList> entriesBefore;
    for (const QString &f : folders)
        entriesBefore.push_back(entriesOf(f));

    const Outcome out = r.replace(path);

    const bool refused = shape == Shape::ReadOnlyFile || shape == Shape::ReadOnlyFolder || shape == Shape::FullByBytes
                         || shape == Shape::FullByInodes;
    const QString reason = shape == Shape::ReadOnlyFile || shape == Shape::ReadOnlyFolder
                               ? QStringLiteral("Permission denied")
                               : QStringLiteral("No space left on device");
    const QByteArray after = bytesOf(path);
    if (refused) {
        EXPECT_FALSE(out.ok) << "said it saved";
        EXPECT_TRUE(after == r.old) << "the old content is not whole: " << after.size() << " bytes";
        EXPECT_TRUE(out.reason.contains(reason)) << "said: " << out.reason.toStdString();
    } else {
        EXPECT_TRUE(out.ok) << out.reason.toStdString();
        EXPECT_TRUE(r.isNew(after)) << "the new content is not whole:\n" << after.left(300).toStdString();
    }

    // The links as they were: every name still leads to the one file, which holds what the
    // path shows, with its mode.
    const struct stat now = statOf(real);
    EXPECT_TRUE(S_ISREG(now.st_mode)) << "the real file is no longer a regular file";
    EXPECT_EQ(now.st_mode & 07777, mode) << "mode (octal " << std::oct << (now.st_mode & 07777) << ")";
    EXPECT_EQ(linkText(path), pathLink) << "the link at the path";
    EXPECT_TRUE(bytesOf(real) == after) << "the real file holds other than the path shows";
    switch (shape) {
    case Shape::ChainOfTwoLinks: {
        EXPECT_EQ(linkText(root + QStringLiteral("/middle/") + name), real) << "the middle link";
        break;
    }
    case Shape::HardLink:
        EXPECT_EQ(now.st_ino, statOf(root + QStringLiteral("/twin/") + name).st_ino) << "the hard link";
        EXPECT_EQ(now.st_nlink, 2u);
        break;
    case Shape::AtLinkLimit:
        EXPECT_EQ(now.st_ino, statOf(m_linkLimit->file()).st_ino) << "the name at the link limit";
        EXPECT_EQ(now.st_nlink, before.st_nlink);
        EXPECT_TRUE(bytesOf(m_linkLimit->filler(64997)) == after) << "another name of the file";
        break;
    default:
        break;
    }

    // Nothing left beside the file but the registry's write turn, which stays for good.
    for (qsizetype i = 0; i < folders.size(); ++i) {
        QStringList entries = entriesOf(folders[i]);
        entries.removeAll(QStringLiteral("registry.ini.turn.lock"));
        entriesBefore[std::size_t(i)].removeAll(QStringLiteral("registry.ini.turn.lock"));
        EXPECT_EQ(entries, entriesBefore[std::size_t(i)]) << "in " << folders[i].toStdString();
    }

    if (shape == Shape::ReadOnlyFolder)
        ::chmod(QFile::encodeName(folder).constData(), 0755);
    if (shape == Shape::AtLinkLimit)
        ::unlink(QFile::encodeName(path).constData()); // the name back for the next replacement
}

TEST_P(FileShapes, EveryReplacementKeepsTheFileWhereItLives)
{
    const Shape shape = GetParam();
    const bool needsRoot = shape == Shape::FullByBytes || shape == Shape::FullByInodes || shape == Shape::AtLinkLimit;
    if (needsRoot && ::geteuid() != 0)
        GTEST_SKIP() << "only root can mount the disk this shape needs";
    if (shape == Shape::AtLinkLimit) {
        m_linkLimit.emplace();
        if (!m_linkLimit->ready())
            GTEST_SKIP() << "no ext4 image can be made and mounted here";
    }
    for (std::size_t i = 0; i < m_replacers.size(); ++i)
        check(m_replacers[i], int(i));
}

INSTANTIATE_TEST_SUITE_P(Shapes, FileShapes,
                         ::testing::Values(Shape::Plain, Shape::SymbolicLink, Shape::ChainOfTwoLinks, Shape::HardLink,
                                           Shape::ReadOnlyFile, Shape::ReadOnlyFolder, Shape::FullByBytes,
                                           Shape::FullByInodes, Shape::AtLinkLimit),
                         [](const ::testing::TestParamInfo<Shape> &info) { return std::string(shapeName(info.param)); });

} // namespace
