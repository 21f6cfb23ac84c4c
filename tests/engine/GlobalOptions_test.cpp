// Global options from the configuration's working copy or, without one, the registry; and
// project descriptions filled from the unit's record.

#include "platform/IniFile.h"
#include "platform/Registry.h"
#include "engine/BrixScript.h"
#include "engine/RecordOps.h"
#include "engine/PellState.h"

#include "common/QtPrinters.h"
#include "common/TestEngine.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// Record reads answered by the test.
struct RecordValues : RecordOps
{
    using RecordOps::RecordOps;
    // While this is empty, reads fall through to RecordOps; a test that needs record values sets
    // it before calling the engine.
    std::function<bool(QString &value, const QString &field, QString &message)> read;
    bool GetWriteData(int channel, QString &value, const QString &field, QString &message) override
    {
        return read ? read(value, field, message) : RecordOps::GetWriteData(channel, value, field, message);
    }
};

// Points the registry at a temporary directory, so the tests neither see nor change the user's
// settings, and puts the frame on channel 0. The members depend on their order: records is built
// from engine and so must be declared after it.
class GlobalOptionsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(home.isValid());
        savedHome = qgetenv("XDG_CONFIG_HOME");
        // Has to be set before the first registry access of a test, since the registry files are
        // looked up below this directory.
        qputenv("XDG_CONFIG_HOME", home.path().toLocal8Bit());
        engine.ChannelFrames[0] = &frame;
        // Lets the engine's record reads arrive at the read function above.
        engine.services().records = &records;
    }
    void TearDown() override { qputenv("XDG_CONFIG_HOME", savedHome); }

    void writeRegistry(const QString &section, const QString &key, const QString &value)
    {
        RegIniFile reg(QStringLiteral("Software\\Vantora\\Tools"));
        // A failed ASSERT leaves only this helper; the calling test would go on and fail at its
        // own checks.
        ASSERT_TRUE(reg.WriteString(section, key, value));
    }

    QTemporaryDir home;
    QByteArray savedHome;
    TestEngine engine;
    RecordValues records{engine};
    PellState frame;
};

TEST_F(GlobalOptionsTest, RegistryAnswersUntilAWorkingCopyIsAttached)
{
    writeRegistry(QStringLiteral("Global Connection"), QStringLiteral("Jig Debounce"), QStringLiteral("350"));
    writeRegistry(QStringLiteral("Global Options"), QStringLiteral("Default Project2"), QStringLiteral("Radio"));
    writeRegistry(QStringLiteral("Global Options"), QStringLiteral("Collection"), QStringLiteral("Main.BPC"));
    // The key was written as "Jig Debounce" and is found in lower case. The stored 350 differs
    // from the default 200, so the result shows which of them was used.
    EXPECT_EQ(engine.ReadGlobalInteger(QStringLiteral("Global Connection"), QStringLiteral("jig debounce"), 200), 350);
    // The project number becomes part of the key: 2 reads "Default Project2". Project 1 was not
    // written and gives an empty name.
    EXPECT_EQ(engine.GetGlobalProjectName(0, 2), QLatin1String("Radio"));
    EXPECT_EQ(engine.GetGlobalProjectName(0, 1), QString());
    EXPECT_EQ(engine.GetGlobalCollectionName(0), QLatin1String("Main.BPC"));
    EXPECT_TRUE(engine.ReadGlobalBool(QStringLiteral("Global Options"), QStringLiteral("Missing"), true));

    IniFile copy(home.filePath(QStringLiteral("station.KF~")));
    ASSERT_TRUE(copy.WriteString(QStringLiteral("Global Options"), QStringLiteral("Collection"), QStringLiteral("Copy.BPC")));
    // This entry is what turns IncrementalFromRegistry off when the copy is attached. The flag is
    // set to true just before the call so that the change can be seen.
    ASSERT_TRUE(copy.WriteString(QStringLiteral("Location"), QStringLiteral("Registry"), QStringLiteral("0")));
    engine.IncrementalFromRegistry = true;
    engine.SetGlobalDataInifile(&copy);
    EXPECT_FALSE(engine.IncrementalFromRegistry);
    EXPECT_EQ(engine.ReadGlobalInteger(QStringLiteral("Global Connection"), QStringLiteral("Jig Debounce"), 200), 200)
        << "absent from the working copy: the default, not the registry's value";
    EXPECT_EQ(engine.GetGlobalCollectionName(0), QLatin1String("Copy.BPC"));

    // Every read goes to the file afresh.
    ASSERT_TRUE(copy.WriteString(QStringLiteral("Global Connection"), QStringLiteral("Jig Debounce"), QStringLiteral("x")));
    // A value that is not a number counts as absent and gives the default of 200.
    EXPECT_EQ(engine.ReadGlobalInteger(QStringLiteral("Global Connection"), QStringLiteral("Jig Debounce"), 200), 200);
    ASSERT_TRUE(copy.WriteInteger(QStringLiteral("Global Connection"), QStringLiteral("Jig Debounce"), 20));
    EXPECT_EQ(engine.ReadGlobalInteger(QStringLiteral("Global Connection"), QStringLiteral("Jig Debounce"), 200), 20);

    engine.IncrementalFromRegistry = true;
    engine.SetGlobalDataInifile(nullptr);
    EXPECT_TRUE(engine.IncrementalFromRegistry) << "attaching none leaves it";
    // With no working copy the registry answers again, and its value was not touched by the writes
    // to the copy.
    EXPECT_EQ(engine.GetGlobalCollectionName(0), QLatin1String("Main.BPC"));
}

TEST_F(GlobalOptionsTest, ProjectDescriptionsTakeRecordColumns)
{
    // A bare column is a column of the record, in the main table.
    engine.MainTable = QStringLiteral("Units");
    // Knows two columns and refuses the rest, so @CALPRJ stands for a column that cannot be read.
    records.read = [](QString &value, const QString &field, QString &message) {
        if (field == QLatin1String("Units.BOOTPRJ") || field == QLatin1String("Units.X")) {
            value = field == QLatin1String("Units.X") ? QStringLiteral("P") : QStringLiteral("B1");
            return true;
        }
        message = QStringLiteral("null");
        return false;
    };
    // A placeholder that cannot be read stays as written. Once a text holds a placeholder it is
    // rebuilt as three entries, each followed by a comma: "A=@X" becomes "A=P" and two empty
    // entries, and a fourth entry such as D=3 is dropped. A text without a placeholder is left
    // exactly as it was, with no comma added.
    struct Case {
        const char *before;
        const char *after;
    } cases[] = {
        {"Boot=@BOOTPRJ,App=Main,Cal=@CALPRJ", "Boot=B1,App=Main,Cal=@CALPRJ,"},
        {"A=@X", "A=P,,,"},
        {"A=@X,B=1,C=2,D=3", "A=P,B=1,C=2,"},
        {"App=Main,Boot=Loader", "App=Main,Boot=Loader"},
    };
    for (const Case &c : cases) {
        frame.SetProjectDescriptions(QLatin1String(c.before));
        engine.UpdateProjectDescriptions(0);
        EXPECT_EQ(frame.GetProjectDescriptions(), QLatin1String(c.after)) << c.before;
    }
}

} // namespace
