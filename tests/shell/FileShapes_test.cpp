// Every way the station replaces a file, and every log it appends to, against every shape
// the file can have where it lives: the content is all new or all old, links stay as they
// were, the file keeps its mode, nothing is left beside it, and a refusal says why. A named
// pipe, a device node or a socket is never replaced: a pipe's reader gets what is written, a
// pipe nobody reads and a socket refuse at once with the system's reason.
//
// One test per shape, each running every replacement through the station's own code. The
// full disks are real tmpfs mounts, the link limit a small ext4 image and the device node a
// null device of the test's own: those shapes need root and skip elsewhere.

#include "MainLoopRig.h"
#include "common/FullDisk.h"
#include "common/LogCapture.h"
#include "common/QtPrinters.h"
#include "common/SimulatedBus.h"
#include "common/SpecialFiles.h"
#include "common/TestEngine.h"
#include "common/ZipMaker.h"
#include "engine/PellState.h"
#include "link/BrixComs.h"
#include "platform/FileWrite.h"
#include "platform/LabelPort.h"
#include "platform/LineLog.h"
#include "platform/Registry.h"
#include "platform/ZipExtractor.h"
#include "records/DbFixture.h"
#include "records/RecordReport.h"
#include "records/UnitClosing.h"
#include "shell/BatchStatistics.h"
#include "shell/ConfigurationFile.h"
#include "shell/CorvaneIni.h"
#include "shell/EventSinks.h"
#include "shell/ProgrammerErrorLog.h"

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
#include <utility>

namespace {

using shelltest::LoopRig;
using namespace specialfiles;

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
    // What it writes where there was no file yet (a link that leads to none); null: isNew.
    std::function<bool(const QByteArray &)> isFresh = nullptr;
    // It reads the file before writing it. Opening a named pipe to read waits for a writer
    // (as it did in the build before), so these stay out of the pipe shapes, but for those
    // that refuse a name leading to no regular file before they open it (withoutFile).
    bool readsItsFile = false;
    // It changes a file that must be there: what it says where there is none, or where the
    // name leads to no regular file.
    const char *withoutFile = nullptr;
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
    DanglingLink,
    PipeWithReader,
    PipeWithoutReader,
    PipeReaderStopped,
    PipeReaderComesAndGoes,
    PipeReaderPauses,
    DeviceNode,
    Socket,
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
    case Shape::DanglingLink: return "DanglingLink";
    case Shape::PipeWithReader: return "PipeWithReader";
    case Shape::PipeWithoutReader: return "PipeWithoutReader";
    case Shape::PipeReaderStopped: return "PipeReaderStopped";
    case Shape::PipeReaderComesAndGoes: return "PipeReaderComesAndGoes";
    case Shape::PipeReaderPauses: return "PipeReaderPauses";
    case Shape::DeviceNode: return "DeviceNode";
    case Shape::Socket: return "Socket";
    }
    return "?";
}

std::string shapeTestName(const ::testing::TestParamInfo<Shape> &info)
{
    return shapeName(info.param);
}

bool isPipe(Shape s)
{
    return s == Shape::PipeWithReader || s == Shape::PipeWithoutReader || s == Shape::PipeReaderStopped
           || s == Shape::PipeReaderComesAndGoes || s == Shape::PipeReaderPauses;
}

// A shape that is not a regular file: it is never replaced, and never read by the test.
bool isSpecial(Shape s)
{
    return isPipe(s) || s == Shape::DeviceNode || s == Shape::Socket;
}

// How long a pipe's reader may take nothing here: a second, so that the reason reads as it
// does with the station's own bound.
constexpr int kStallBoundMs = 1000;

// What a write meets on a pipe whose reader comes and goes: the reader, nobody, or the
// reader leaving in the middle.
bool comingAndGoingRefusal(const QString &said)
{
    return said.contains(QLatin1String("No such device or address")) || said.contains(QLatin1String("Broken pipe"));
}

// Shapes whose writes the system refuses, with the reason it gives.
std::optional<QString> refusal(Shape s)
{
    switch (s) {
    case Shape::ReadOnlyFile:
    case Shape::ReadOnlyFolder: return QStringLiteral("Permission denied");
    case Shape::FullByBytes:
    case Shape::FullByInodes: return QStringLiteral("No space left on device");
    case Shape::PipeWithoutReader:
    case Shape::Socket: return QStringLiteral("No such device or address");
    case Shape::PipeReaderStopped: return QStringLiteral("took nothing for 1 s");
    default: return std::nullopt;
    }
}

// The mode the file has in the shape: a device node is made as the system's null device is.
unsigned shapeMode(Shape s, unsigned mode)
{
    if (s == Shape::ReadOnlyFile)
        return mode & ~0222u;
    return s == Shape::DeviceNode ? 0666u : mode;
}

bool needsRoot(Shape s)
{
    return s == Shape::FullByBytes || s == Shape::FullByInodes || s == Shape::AtLinkLimit || s == Shape::DeviceNode;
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

// A file of one shape, and what the test holds around it.
struct Built
{
    QString real; // the file the path leads to (a special file: the path itself)
    QStringList folders; // every folder with a name of it, where nothing else may appear
    std::unique_ptr<ListeningSocket> socket;
};

class ShapeTest : public ::testing::TestWithParam<Shape>
{
protected:
    // Skips where the shape cannot be made; else true.
    bool canMakeShape()
    {
        const Shape shape = GetParam();
        if (needsRoot(shape) && ::geteuid() != 0) {
            m_skipWhy = "only root can make what this shape needs (a mount, a device node)";
            return false;
        }
        if (shape == Shape::AtLinkLimit) {
            m_linkLimit.emplace();
            if (!m_linkLimit->ready()) {
                m_skipWhy = "no ext4 image can be made and mounted here";
                return false;
            }
        }
        return true;
    }

    // Puts the shape at path, below root, the old content in it where it holds content.
    void build(const QString &root, const QString &path, const QByteArray &old, unsigned mode, Built &built);

    std::optional<LinkLimitDisk> m_linkLimit;
    const char *m_skipWhy = "";
};

void ShapeTest::build(const QString &root, const QString &path, const QByteArray &old, unsigned mode, Built &built)
{
    const Shape shape = GetParam();
    const QString folder = QFileInfo(path).absolutePath();
    const QString name = QFileInfo(path).fileName();
    const QByteArray at = QFile::encodeName(path);
    QDir().mkpath(folder);
    built.real = path;
    built.folders = QStringList{folder};
    const auto link = [](const QString &target, const QString &linkAt) {
        ASSERT_TRUE(QFile::link(target, linkAt)) << linkAt.toStdString();
    };
    switch (shape) {
    case Shape::SymbolicLink:
    case Shape::DanglingLink:
        built.real = root + QStringLiteral("/real/") + name;
        if (shape == Shape::SymbolicLink)
            put(built.real, old);
        else
            QDir().mkpath(QFileInfo(built.real).absolutePath());
        link(built.real, path);
        built.folders << QFileInfo(built.real).absolutePath();
        break;
    case Shape::ChainOfTwoLinks: {
        built.real = root + QStringLiteral("/real/") + name;
        const QString middle = root + QStringLiteral("/middle/") + name;
        put(built.real, old);
        QDir().mkpath(QFileInfo(middle).absolutePath());
        link(built.real, middle);
        // The first link is relative, as a link made by hand often is.
        link(QDir(folder).relativeFilePath(middle), path);
        built.folders << QFileInfo(built.real).absolutePath() << QFileInfo(middle).absolutePath();
        break;
    }
    case Shape::HardLink:
        put(path, old);
        QDir().mkpath(root + QStringLiteral("/twin"));
        ASSERT_EQ(::link(at.constData(), QFile::encodeName(root + QStringLiteral("/twin/") + name).constData()), 0);
        built.folders << root + QStringLiteral("/twin");
        break;
    case Shape::AtLinkLimit:
        ASSERT_EQ(::link(QFile::encodeName(m_linkLimit->file()).constData(), at.constData()), 0) << std::strerror(errno);
        put(path, old);
        break;
    case Shape::PipeWithReader:
    case Shape::PipeWithoutReader:
    case Shape::PipeReaderStopped:
    case Shape::PipeReaderComesAndGoes:
    case Shape::PipeReaderPauses:
        ASSERT_EQ(::mkfifo(at.constData(), mode), 0) << std::strerror(errno);
        break;
    case Shape::DeviceNode:
        ASSERT_TRUE(makeNullDevice(path, shapeMode(shape, mode))) << std::strerror(errno);
        break;
    case Shape::Socket:
        built.socket = std::make_unique<ListeningSocket>(path, mode);
        ASSERT_TRUE(built.socket->ok()) << std::strerror(errno);
        break;
    default:
        put(path, old);
    }
    if (shape != Shape::DanglingLink) {
        ASSERT_EQ(::chmod(QFile::encodeName(built.real).constData(), shapeMode(shape, mode)), 0);
    }
}

// What a special file is: its kind, its identity and, for a device, which device.
bool sameSpecialFile(const struct stat &a, const struct stat &b)
{
    return (a.st_mode & S_IFMT) == (b.st_mode & S_IFMT) && a.st_ino == b.st_ino && a.st_rdev == b.st_rdev;
}

class FileShapes : public ShapeTest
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
    QString m_source; // what DUPLICATEFILE copies
    QString m_zip; // the configuration's zip file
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
    all.back().readsItsFile = true;

    all.push_back({"Corvane.INI", [] { return QStringLiteral("Corvane.INI"); },
                   "[Startup]\r\nUseData=line\r\n[Batch Stats]\r\nBatch Id=B1\r\n", 0640, nullptr,
                   [](const QString &path) {
                       CorvaneIni ini(QFileInfo(path).absolutePath());
                       const bool ok = ini.ini().WriteString(QStringLiteral("Batch Stats"), QStringLiteral("Batch Id"),
                                                             QStringLiteral("B2"));
                       return Outcome{ok, ini.ini().errorString()};
                   },
                   [](const QByteArray &b) { return b == "[Startup]\r\nUseData=line\r\n[Batch Stats]\r\nBatch Id=B2\r\n"; }});
    all.back().isFresh = [](const QByteArray &b) { return b == "[Batch Stats]\r\nBatch Id=B2\r\n"; };
    all.back().readsItsFile = true;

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
    all.back().isFresh = [](const QByteArray &b) { return b.contains("Current%20Value=1009"); };
    all.back().readsItsFile = true;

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
    all.back().isFresh = [](const QByteArray &b) { return closingsIn(b) == 1; };
    all.back().readsItsFile = true;

    all.push_back({"WRITEDATATOFILE", [] { return QStringLiteral("unit.bin"); }, data, 0640, nullptr,
                   [](const QString &path) {
                       return runLine(QFileInfo(path).absolutePath(),
                                      QStringLiteral("WRITEDATATOFILE 0 1 BYTE NoVerify 0x41|x|") + path);
                   },
                   [data](const QByteArray &b) { return b == QByteArray(data).replace(0, 1, "A"); }});
    all.back().readsItsFile = true;
    all.back().withoutFile = "File not found";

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

    all.push_back({"READ into CRCFILE", [] { return QStringLiteral("back.crc"); }, data, 0640, nullptr,
                   [](const QString &path) { return readInto(path, QStringLiteral("CRCFILE")); },
                   [](const QByteArray &b) { return b.size() == 259 && b.startsWith(kTargetFlash.left(256)); }});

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

    all.push_back({"configuration's zip unpacked", [] { return QStringLiteral("line.VSF"); }, "an earlier script\r\n",
                   0640,
                   [this](const QString &, const QString &root) {
                       m_zip = root + QStringLiteral("/line.zip");
                       ASSERT_TRUE(ziptest::makeZip(m_zip, {{"line.VSF", "the zip's script\r\n"}}));
                   },
                   [this](const QString &path) {
                       QString error;
                       const bool ok = ZipExtractor::extract(m_zip, QFileInfo(path).absolutePath(), {}, &error);
                       return Outcome{ok, error};
                   },
                   [](const QByteArray &b) { return b == "the zip's script\r\n"; }});
    return all;
}

// Builds the shape for one replacement, lets the station replace the file, and checks it.
void FileShapes::check(const Replacer &r, int index)
{
    SCOPED_TRACE(r.name);
    const Shape shape = GetParam();
    if (isPipe(shape) && r.readsItsFile && !r.withoutFile)
        return;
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

    Built built;
    build(root, path, r.old, r.mode, built);
    if (HasFatalFailure())
        return;
    const QString real = built.real;
    const QStringList &folders = built.folders;
    const unsigned mode = shapeMode(shape, r.mode);
    if (r.prepare)
        r.prepare(path, root);
    if (HasFatalFailure())
        return;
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
    if (shape == Shape::DanglingLink && !r.withoutFile)
        entriesBefore.back() << name; // the file the link leads to, made

    std::optional<PipeReader> reader;
    std::optional<LateReader> late;
    if (shape == Shape::PipeWithReader) {
        ASSERT_TRUE(reader.emplace(path).isOpen());
    }
    if (shape == Shape::PipeWithoutReader || shape == Shape::PipeReaderStopped)
        late.emplace(path);
    std::optional<StoppedReader> stopped;
    std::optional<ComingAndGoingReader> comingAndGoing;
    if (shape == Shape::PipeReaderStopped) {
        ASSERT_TRUE(stopped.emplace(path).isOpen());
    }
    if (shape == Shape::PipeReaderComesAndGoes)
        comingAndGoing.emplace(path);

    const FileWrite::ScopedStallBound bound(kStallBoundMs);
    const Outcome out = r.replace(path);
    comingAndGoing.reset();

    if (late) {
        EXPECT_FALSE(late->callOff()) << "the save waited for a reader of the pipe";
    }
    const bool noFile = shape == Shape::DanglingLink || isSpecial(shape);
    const std::optional<QString> reason = r.withoutFile && noFile ? QString::fromLatin1(r.withoutFile) : refusal(shape);
    if (shape == Shape::PipeReaderComesAndGoes && !r.withoutFile) {
        EXPECT_TRUE(out.ok || comingAndGoingRefusal(out.reason)) << "said: " << out.reason.toStdString();
    } else if (shape == Shape::PipeReaderComesAndGoes) {
        EXPECT_FALSE(out.ok) << "said it saved";
        EXPECT_TRUE(out.reason.contains(QLatin1String(r.withoutFile))) << "said: " << out.reason.toStdString();
    } else if (reason) {
        EXPECT_FALSE(out.ok) << "said it saved";
        EXPECT_TRUE(out.reason.contains(*reason)) << "said: " << out.reason.toStdString();
    } else {
        EXPECT_TRUE(out.ok) << out.reason.toStdString();
    }
    // What the file holds, where a test can read it without waiting.
    QByteArray after;
    if (reader)
        after = reader->finish();
    else if (!isSpecial(shape))
        after = bytesOf(path);
    if (reason && !noFile) {
        EXPECT_TRUE(after == r.old) << "the old content is not whole: " << after.size() << " bytes";
    } else if (!reason && (reader || !isSpecial(shape))) {
        const auto &expected = shape == Shape::DanglingLink || reader ? (r.isFresh ? r.isFresh : r.isNew) : r.isNew;
        EXPECT_TRUE(expected(after)) << "the new content is not whole:\n" << after.left(300).toStdString();
    }

    // The links as they were: every name still leads to the one file, which holds what the
    // path shows, with its mode; a special file is the same file still.
    const struct stat now = statOf(real);
    if (isSpecial(shape)) {
        EXPECT_TRUE(sameSpecialFile(now, before)) << "no longer the same pipe, device or socket (mode octal "
                                                  << std::oct << now.st_mode << ")";
    } else if (shape != Shape::DanglingLink || !reason) {
        EXPECT_TRUE(S_ISREG(now.st_mode)) << "the real file is no longer a regular file";
        EXPECT_TRUE(bytesOf(real) == after) << "the real file holds other than the path shows";
    }
    if (shape != Shape::DanglingLink) {
        EXPECT_EQ(now.st_mode & 07777, mode) << "mode (octal " << std::oct << (now.st_mode & 07777) << ")";
    }
    EXPECT_EQ(linkText(path), pathLink) << "the link at the path";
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
        QStringList expected = entriesBefore[std::size_t(i)];
        for (QStringList *list : {&entries, &expected})
            list->removeAll(QStringLiteral("registry.ini.turn.lock"));
        expected.sort();
        EXPECT_EQ(entries, expected) << "in " << folders[i].toStdString();
    }

    if (shape == Shape::ReadOnlyFolder)
        ::chmod(QFile::encodeName(folder).constData(), 0755);
    if (shape == Shape::AtLinkLimit)
        ::unlink(QFile::encodeName(path).constData()); // the name back for the next replacement
}

TEST_P(FileShapes, EveryReplacementKeepsTheFileWhereItLives)
{
    if (!canMakeShape())
        GTEST_SKIP() << m_skipWhy;
    for (std::size_t i = 0; i < m_replacers.size(); ++i)
        check(m_replacers[i], int(i));
}

INSTANTIATE_TEST_SUITE_P(Shapes, FileShapes,
                         ::testing::Values(Shape::Plain, Shape::SymbolicLink, Shape::ChainOfTwoLinks, Shape::HardLink,
                                           Shape::ReadOnlyFile, Shape::ReadOnlyFolder, Shape::FullByBytes,
                                           Shape::FullByInodes, Shape::AtLinkLimit, Shape::DanglingLink,
                                           Shape::PipeWithReader, Shape::PipeWithoutReader, Shape::PipeReaderStopped,
                                           Shape::PipeReaderComesAndGoes, Shape::DeviceNode, Shape::Socket),
                         shapeTestName);

// Every log the station appends to, against the shapes a log file can have: the line lands
// where the name leads (a link that leads to no file yet makes that file), in a pipe's
// reader, or in the device; a pipe nobody reads and a socket refuse the line at once, said
// with the system's reason; a pipe whose reader stopped loses the line after a short look and
// the next one without any; one whose reader pauses often loses a line at each pause and is
// one stall, said once, and once more with the lines lost when the reader has kept up. The
// read-only and full-disk shapes are LineLog's own tests.
class LogShapes : public ShapeTest
{
protected:
    struct Log
    {
        const char *what;
        QString file; // in the folder the test gives the logs
        std::function<void()> write; // one line, holding mark
        QByteArray mark = "line";
    };
    // Every log in the debug folder of the script folder given, where the history lies.
    std::vector<Log> logs(const QString &scriptFolder);

    LoopRig rig;
};

std::vector<LogShapes::Log> LogShapes::logs(const QString &scriptFolder)
{
    const QString folder = scriptFolder + QStringLiteral("/debug");
    TBrixScript &s = rig.script();
    PellState &f = rig.frame(1);
    f.SetId(61);
    f.SetConnectionState(csAbort);
    s.ScriptPath = scriptFolder;
    s.DebugFile = folder + QStringLiteral("/debug.txt");
    s.Coms.setTraceClock([this] { return rig.now; });
    s.Coms.SetLogFile(folder + QStringLiteral("/link.log"));
    s.Coms.SetDebug(true);
    rig.station->CommandsLogFile = folder + QStringLiteral("/Cmd_%s.txt");
    const QDate day = rig.now.date();
    return {
        {"debug log", s.DebugFile, [&s] { s.LogDebugInfo(QStringLiteral("line")); }},
        {"link trace", s.Coms.traceFilePath(day), [&s] { s.Coms.LogDebugEx(false, QByteArray("line")); }},
        {"commands log", CommandsLog::logPath(rig.station->CommandsLogFile, day),
         [this] { rig.loop->UpdateDebugMessage(QStringLiteral("line"), 0); }},
        {"command history", CommandsLog::historyPath(scriptFolder, day, 61),
         [this] {
             // Only the history: the commands log is off meanwhile.
             const QString commands = std::exchange(rig.station->CommandsLogFile, QString());
             rig.loop->UpdateDebugMessage(QStringLiteral("line"), 1);
             rig.station->CommandsLogFile = commands;
         }},
        {"operation log", ProgrammerErrorLog::fileName(folder, 0, rig.now),
         [this, folder, &s] {
             // Only the operation log: the link trace of its programmer's answers is off meanwhile.
             s.Coms.SetDebug(false);
             ProgrammerErrorLog::LogToFile(s, 0, folder, 1, rig.now, rig.loop->commandsLog().operations);
             s.Coms.SetDebug(true);
         },
         "Firmware"},
    };
}

TEST_P(LogShapes, EveryLogWritesWhereItsNameLeads)
{
    if (!canMakeShape())
        GTEST_SKIP() << m_skipWhy;
    const Shape shape = GetParam();
    const QByteArray old = "an earlier line\r\n";
    QTemporaryDir own;
    QDir().mkpath(own.path() + QStringLiteral("/debug"));
    for (const Log &log : logs(own.path())) {
        SCOPED_TRACE(log.what);
        QTemporaryDir rootDir;
        Built built;
        build(rootDir.path(), log.file, old, 0640, built);
        if (HasFatalFailure())
            return;
        const struct stat before = statOf(built.real);
        const QString pathLink = linkText(log.file);
        std::vector<QStringList> entriesBefore;
        for (const QString &f : built.folders)
            entriesBefore.push_back(entriesOf(f));
        if (shape == Shape::DanglingLink)
            entriesBefore.back() << QFileInfo(built.real).fileName();

        std::optional<PipeReader> reader;
        std::optional<LateReader> late;
        if (shape == Shape::PipeWithReader) {
            ASSERT_TRUE(reader.emplace(log.file).isOpen());
        }
        if (shape == Shape::PipeWithoutReader || shape == Shape::PipeReaderStopped)
            late.emplace(log.file);
        std::optional<StoppedReader> stopped;
        std::optional<ComingAndGoingReader> comingAndGoing;
        if (shape == Shape::PipeReaderStopped) {
            ASSERT_TRUE(stopped.emplace(log.file).isOpen());
        }
        if (shape == Shape::PipeReaderComesAndGoes)
            comingAndGoing.emplace(log.file);
        std::optional<PausingReader> pausing;
        if (shape == Shape::PipeReaderPauses) {
            ASSERT_TRUE(pausing.emplace(log.file).isOpen());
        }
        LogCapture said("corvane.logs");
        const QString refused = QStringLiteral("the %1 cannot be written: %2: ").arg(QLatin1String(log.what), log.file);
        {
            const FileWrite::ScopedStallBound bound(kStallBoundMs);
            const int waits = FileWrite::waitsForRoom();
            if (shape == Shape::PipeReaderPauses) {
                // Each pause loses a line, the line after the reader took everything goes
                // through; the pauses come closer than a stall's end.
                constexpr int Pauses = 8;
                for (int i = 0; i < Pauses; ++i) {
                    pausing->pause();
                    log.write();
                    pausing->takeAll();
                    log.write();
                    rig.clock.advance(LineLog::StallEndsAfterMs / 3);
                }
                const QString again = QStringLiteral("the %1 is written again: %2 - ").arg(QLatin1String(log.what), log.file);
                EXPECT_EQ(said.lines().filter(refused).size(), 1) << said.text().toStdString();
                EXPECT_EQ(said.lines().filter(again).size(), 0) << said.text().toStdString();
                rig.clock.advance(LineLog::StallEndsAfterMs);
                log.write();
                const QStringList ended = said.lines().filter(again);
                ASSERT_EQ(ended.size(), 1) << said.text().toStdString();
                EXPECT_GE(ended.first().mid(again.size()).section(QLatin1Char(' '), 0, 0).toInt(), Pauses)
                    << ended.first().toStdString();
            }
            log.write();
            if (shape == Shape::PipeReaderStopped) {
                // A line waits a look for a reader that takes nothing, not the bound (each
                // wait for room lasts up to a look), and the next line not at all.
                EXPECT_LT(FileWrite::waitsForRoom() - waits, kStallBoundMs / FileWrite::LookMs / 4);
                const int afterFirst = FileWrite::waitsForRoom();
                log.write();
                EXPECT_EQ(FileWrite::waitsForRoom(), afterFirst) << "a line waited for a reader that took nothing";
            }
        }
        comingAndGoing.reset();
        if (late) {
            EXPECT_FALSE(late->callOff()) << "the log waited for a reader of the pipe";
        }

        const std::optional<QString> reason = shape == Shape::PipeReaderStopped || shape == Shape::PipeReaderPauses
                                                  ? FileWrite::stallReason(log.file)
                                                  : refusal(shape);
        if (shape == Shape::PipeReaderComesAndGoes) {
            const QStringList lines = said.lines().filter(refused);
            EXPECT_TRUE(lines.isEmpty() || (lines.size() == 1 && comingAndGoingRefusal(lines.first())))
                << said.text().toStdString();
        } else if (reason) {
            EXPECT_EQ(said.lines().filter(refused + *reason).size(), 1) << said.text().toStdString();
        } else {
            EXPECT_EQ(said.lines().filter(refused).size(), 0) << said.text().toStdString();
        }
        const struct stat now = statOf(built.real);
        if (isSpecial(shape)) {
            EXPECT_TRUE(sameSpecialFile(now, before)) << "no longer the same pipe, device or socket";
        } else {
            const QByteArray after = bytesOf(built.real);
            const QByteArray kept = shape == Shape::DanglingLink ? QByteArray() : old;
            EXPECT_TRUE(after.startsWith(kept) && after.mid(kept.size()).contains(log.mark)) << after.toStdString();
            EXPECT_TRUE(S_ISREG(now.st_mode));
        }
        if (reader) {
            EXPECT_TRUE(reader->finish().contains(log.mark)) << "the pipe's reader got no line";
        }
        if (pausing) {
            EXPECT_TRUE(pausing->takeAll().contains(log.mark)) << "the pipe's reader got no line";
        }
        EXPECT_EQ(linkText(log.file), pathLink) << "the link at the log's name";
        if (shape == Shape::HardLink) {
            EXPECT_EQ(now.st_ino, statOf(rootDir.path() + QStringLiteral("/twin/") + QFileInfo(log.file).fileName()).st_ino);
        }
        for (qsizetype i = 0; i < built.folders.size(); ++i) {
            QStringList expected = entriesBefore[std::size_t(i)];
            expected.sort();
            EXPECT_EQ(entriesOf(built.folders[i]), expected) << "in " << built.folders[i].toStdString();
        }
        // The next log finds the folder as it was.
        reader.reset();
        built.socket.reset();
        ::unlink(QFile::encodeName(log.file).constData());
    }
}

INSTANTIATE_TEST_SUITE_P(Shapes, LogShapes,
                         ::testing::Values(Shape::Plain, Shape::SymbolicLink, Shape::ChainOfTwoLinks, Shape::HardLink,
                                           Shape::DanglingLink, Shape::PipeWithReader, Shape::PipeWithoutReader,
                                           Shape::PipeReaderStopped, Shape::PipeReaderComesAndGoes,
                                           Shape::PipeReaderPauses, Shape::DeviceNode, Shape::Socket),
                         shapeTestName);

// The label port on what a site puts there besides a printer's device: a spooler's named
// pipe, read, not read, stopped or coming and going, a device, a socket. The label reaches
// the reader, or is refused with the reason, at once or after the bound: never waited for
// without end.
class LabelPortShapes : public ShapeTest
{
};

TEST_P(LabelPortShapes, TheLabelGoesOrIsRefusedWithItsReason)
{
    if (!canMakeShape())
        GTEST_SKIP() << m_skipWhy;
    const Shape shape = GetParam();
    QTemporaryDir own;
    const QString label = own.filePath(QStringLiteral("zebra.txt"));
    const QByteArray bytes = "^XA^FDunit 7^FS^XZ\r\n";
    put(label, bytes);
    const QString port = own.filePath(QStringLiteral("printer/port"));
    Built built;
    build(own.path(), port, QByteArray(), 0660, built);
    if (HasFatalFailure())
        return;
    const struct stat before = statOf(port);
    std::optional<PipeReader> reader;
    std::optional<LateReader> late;
    std::optional<StoppedReader> stopped;
    std::optional<ComingAndGoingReader> comingAndGoing;
    if (shape == Shape::PipeWithReader) {
        ASSERT_TRUE(reader.emplace(port).isOpen());
    }
    if (shape == Shape::PipeWithoutReader || shape == Shape::PipeReaderStopped)
        late.emplace(port);
    if (shape == Shape::PipeReaderStopped) {
        ASSERT_TRUE(stopped.emplace(port).isOpen());
    }
    if (shape == Shape::PipeReaderComesAndGoes)
        comingAndGoing.emplace(port);

    QString reason;
    bool sent = false;
    {
        const FileWrite::ScopedStallBound bound(kStallBoundMs);
        sent = LabelPort::copyFile(label, port, &reason);
    }
    comingAndGoing.reset();
    if (late) {
        EXPECT_FALSE(late->callOff()) << "the label waited for a reader of the pipe";
    }
    switch (shape) {
    case Shape::PipeWithReader:
        EXPECT_TRUE(sent) << reason.toStdString();
        EXPECT_EQ(reader->finish(), bytes);
        break;
    case Shape::DeviceNode:
        EXPECT_TRUE(sent) << reason.toStdString();
        break;
    case Shape::PipeWithoutReader:
    case Shape::Socket:
        EXPECT_FALSE(sent);
        EXPECT_EQ(reason, port + QStringLiteral(": No such device or address"));
        break;
    case Shape::PipeReaderStopped:
        EXPECT_FALSE(sent);
        EXPECT_EQ(reason, FileWrite::stallReason(port, kStallBoundMs));
        break;
    default:
        EXPECT_TRUE(sent || comingAndGoingRefusal(reason)) << reason.toStdString();
    }
    EXPECT_TRUE(sameSpecialFile(statOf(port), before)) << "no longer the same pipe, device or socket";
    EXPECT_EQ(entriesOf(QFileInfo(port).absolutePath()), QStringList{QStringLiteral("port")}) << "nothing made beside it";
}

INSTANTIATE_TEST_SUITE_P(Shapes, LabelPortShapes,
                         ::testing::Values(Shape::PipeWithReader, Shape::PipeWithoutReader, Shape::PipeReaderStopped,
                                           Shape::PipeReaderComesAndGoes, Shape::DeviceNode, Shape::Socket),
                         shapeTestName);

} // namespace
