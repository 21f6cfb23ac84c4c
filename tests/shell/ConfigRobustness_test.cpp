// Damaged configuration files: a mutated .KFG either loads or fails with its message.

#include "shell/Configuration.h"
#include "shell/ConfigurationFile.h"

#include "common/QtPrinters.h"
#include "platform/IniFile.h"

#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <random>

namespace {

// Finds the fixture next to this source file, so the source tree has to be there when the test
// runs. A file that cannot be opened gives an empty array, which the test asserts against before
// it starts.
QByteArray readFixture()
{
    QFile f(QFileInfo(QStringLiteral(__FILE__)).absolutePath() + QStringLiteral("/fixtures/full.KFG"));
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Makes one to ten edits, each at a random line: swap the value, insert an odd line, remove the
// line, change one byte or cut it short. All choices come from rng, so the same seed gives the
// same damaged files.
QByteArray mutateLines(const QByteArray &kfg, std::mt19937 &rng)
{
    QList<QByteArray> lines = kfg.split('\n');
    static const QByteArray odd[] = {
        "[", "[]", "=", "Key", "Process Interval=-1", "Process Interval=99999999999999999999",
        "Number Of Channels=0", "Number Of Channels=-5", "Number Of Channels=1000", "=value",
        QByteArray("Script Path=") + QByteArray(10000, 'x'), "Script Path=../../..", "Script Path=\x01\x7f",
        QByteArray("Name=a\0b", 8), "Type=$FFFFFFFF", "Type=0x", "Interval=1e400", "\r\r\r", "[General",
    };
    for (int m = int(rng() % 10) + 1; m > 0; --m) {
        const int at = int(rng() % unsigned(lines.size()));
        switch (rng() % 5) {
        case 0: {
            // Keep the key, give it a hostile value.
            const int eq = int(lines[at].indexOf('='));
            // The value part of the odd entry goes behind the line's own key: "Timeout=1000" with
            // "Process Interval=-1" becomes "Timeout=-1". An entry without "=" is used whole,
            // because indexOf gives -1 and mid then starts at 0.
            const QByteArray &v = odd[rng() % std::size(odd)];
            lines[at] = eq < 0 ? v : lines[at].left(eq + 1) + v.mid(v.indexOf('=') + 1);
            break;
        }
        case 1: lines.insert(at, odd[rng() % std::size(odd)]); break;
        case 2: lines.removeAt(at); break;
        // An empty line is passed over, as a remainder by its size of zero would be undefined.
        case 3: if (!lines[at].isEmpty()) lines[at][int(rng() % unsigned(lines[at].size()))] = char(rng()); break;
        // The + 1 lets a line also keep its full length, and gives an empty line a divisor of 1.
        default: lines[at].truncate(int(rng() % unsigned(lines[at].size() + 1))); break;
        }
        // The next round divides by the number of lines, so at least one has to remain.
        if (lines.isEmpty())
            lines << QByteArray();
    }
    return lines.join('\n');
}

} // namespace

TEST(ConfigRobustness, MutatedConfigurationLoadsOrFailsWithItsMessage)
{
    const QByteArray fixture = readFixture();
    ASSERT_FALSE(fixture.isEmpty());
    // A fixed seed makes a failing round come back on the next run. The generator is carried on
    // through the rounds, so they do not repeat one mutation.
    std::mt19937 rng(9127);
    Cfg::Environment env;
    env.programFolder = QStringLiteral("/opt/corvane/bin");
    env.incrementalFromRegistry = false;

    for (int i = 0; i < 120; ++i) {
        QTemporaryDir dir;
        ASSERT_TRUE(dir.isValid());
        const QString path = dir.filePath(QStringLiteral("line.KFG"));
        const QByteArray bytes = mutateLines(fixture, rng);
        {
            QFile f(path);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write(bytes);
        }
        const ConfigurationFile file = ConfigurationFile::fromFile(path);
        QString error;
        std::unique_ptr<IniFile> ini = file.openWorkingCopy(&error);
        if (!ini) {
            EXPECT_FALSE(error.isEmpty()) << "working copy refused without a message";
            continue;
        }
        Configuration config;
        // Either outcome is accepted, and the loaded values are not looked at. What counts is that
        // the load returns and that a refusal comes with a text.
        if (!config.load(ini.get(), env, &error)) {
            EXPECT_FALSE(error.isEmpty()) << "load failed without a message";
        }
    }
}
