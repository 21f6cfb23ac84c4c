/*
 * Exercises a store of nested keys and values kept in an ini file, both through an object that has
 * one key open and through a wrapper that addresses sections below a base key. The fixture points
 * XDG_CONFIG_HOME at a fresh temporary folder before a test touches the store, so answers can be
 * compared with the bytes and modes on disk. Later tests make writes fail, by filling a small disk
 * or by blocking the lock file that gives a writer its turn. They expect the old contents to stay,
 * both in the file and in what objects read afterwards.
 */
#include "platform/Registry.h"
#include "common/FullDisk.h"
#include "common/QtPrinters.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Each test gets its own, empty, user configuration folder.
class RegistryTest : public ::testing::Test
{
protected:
    // The environment belongs to the whole process, so the old values are kept for TearDown.
    // XDG_CONFIG_DIRS is not changed here but is saved as well, because the test of the machine
    // hive points it at a folder of its own.
    void SetUp() override
    {
        m_savedHome = qgetenv("XDG_CONFIG_HOME");
        m_savedDirs = qgetenv("XDG_CONFIG_DIRS");
        qputenv("XDG_CONFIG_HOME", m_home.path().toLocal8Bit());
    }
    void TearDown() override
    {
        qputenv("XDG_CONFIG_HOME", m_savedHome);
        qputenv("XDG_CONFIG_DIRS", m_savedDirs);
    }
    // Reads through a handle of its own, so it shows what reached the disk and not what a store
    // object may hold in memory. A file that cannot be opened gives an empty array, so before and
    // after can be compared even when nothing was written. The path is tied to m_home and does not
    // follow a test that moves XDG_CONFIG_HOME.
    QByteArray fileBytes() const
    {
        QFile f(m_home.path() + QStringLiteral("/Vantora/registry.ini"));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

    // Lives as long as the fixture object, which is made anew for each test; the folder is removed
    // with its contents after TearDown has put the environment back.
    QTemporaryDir m_home;
    QByteArray m_savedHome, m_savedDirs;
};

const QString kTools = QStringLiteral("Software\\Vantora\\Tools");

TEST_F(RegistryTest, LivesInTheUsersConfigFolder)
{
    // The name has to be worked out from the environment as it is now. Were it kept from the first
    // call, a second test in the same process would still use the folder of the first.
    EXPECT_EQ(Registry::fileName(Registry::Hive::CurrentUser),
              m_home.path() + QStringLiteral("/Vantora/registry.ini"));
    RegIniFile tools(kTools);
    ASSERT_TRUE(tools.WriteInteger(QStringLiteral("COM3"), QStringLiteral("TempBaudRate"), 38400));
    EXPECT_TRUE(fileBytes().contains("TempBaudRate"));
}

// The hive holds the login password hashes: only its user may read it or list its folder,
// also when an earlier version left them open.
TEST_F(RegistryTest, TheHiveAndItsFolderAreTheUsersAlone)
{
    // A failed stat gives 07777, which equals neither 0600 nor 0700, so a missing file fails the
    // checks below. For an existing one the mask drops the file type and keeps the permission,
    // set-id and sticky bits.
    const auto mode = [](const QString &path) {
        struct stat st {};
        return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_mode & 07777 : 07777u;
    };
    const QString file = Registry::fileName(Registry::Hive::CurrentUser);
    const QString folder = QFileInfo(file).absolutePath();
    // With this mask an ordinary creation would give 0644 for a file and 0755 for a folder. The
    // 0600 and 0700 expected below therefore cannot come from a strict mask that the test run
    // happened to inherit.
    const mode_t savedMask = ::umask(022);
    ASSERT_TRUE(RegIniFile(kTools).WriteString(QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("c")));
    EXPECT_EQ(mode(file), 0600u);
    EXPECT_EQ(mode(folder), 0700u);

    // Both are opened up after the first write, so the second write meets a file and folder that
    // already exist. Setting the mode only at creation would not pass; the value d read at the end
    // shows that the write itself went through as well.
    ASSERT_EQ(::chmod(QFile::encodeName(file).constData(), 0644), 0);
    ASSERT_EQ(::chmod(QFile::encodeName(folder).constData(), 0755), 0);
    ASSERT_TRUE(RegIniFile(kTools).WriteString(QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("d")));
    ::umask(savedMask);
    EXPECT_EQ(mode(file), 0600u);
    EXPECT_EQ(mode(folder), 0700u);
    EXPECT_EQ(RegIniFile(kTools).ReadString(QStringLiteral("A"), QStringLiteral("B"), QString()), QStringLiteral("d"));
}

TEST_F(RegistryTest, PathsAndNamesCompareWithoutCase)
{
    RegIniFile tools(kTools);
    ASSERT_TRUE(tools.WriteInteger(QStringLiteral("COM3"), QStringLiteral("TempBaudRate"), 38400));

    Registry reg;
    // With false the open creates nothing, so its success shows that these spellings lead to the
    // key which the wrapper made from its base key and the section COM3.
    ASSERT_TRUE(reg.OpenKey(QStringLiteral("software\\VANTORA\\tools\\com3"), false));
    EXPECT_EQ(reg.ReadInteger(QStringLiteral("TEMPBAUDRATE"), 0), 38400);
    ASSERT_TRUE(reg.WriteInteger(QStringLiteral("tempbaudrate"), 9600));
    // The name keeps the spelling it was created with; there is still one value.
    EXPECT_EQ(reg.GetValueNames(), QStringList{"TempBaudRate"});
    EXPECT_EQ(tools.ReadInteger(QStringLiteral("com3"), QStringLiteral("TempBaudRate"), 0), 9600);

    // Listings give the spelling a key was created with, not that of a later lookup: the section
    // was just read as com3 and is still listed as COM3.
    RegIniFile other(QStringLiteral("SOFTWARE\\vantora\\TOOLS"));
    EXPECT_EQ(other.ReadSections(), QStringList{"COM3"});
    Registry root;
    ASSERT_TRUE(root.OpenKey(QStringLiteral("software"), false));
    EXPECT_EQ(root.GetKeyNames(), QStringList{"Vantora"});
}

TEST_F(RegistryTest, MissingValuesGiveDefaultsAndCreateNothing)
{
    RegIniFile incremental(QStringLiteral("Software\\Vantora\\Incremental"));
    // Taken once the wrapper exists, so the comparisons below single out the reads and the failed
    // open: a key made by a mere lookup would change these bytes.
    const QByteArray before = fileBytes();
    EXPECT_TRUE(incremental.ReadBool(QStringLiteral("Location"), QStringLiteral("Registry"), true));
    EXPECT_EQ(incremental.ReadInteger(QStringLiteral("Incrementals"), QStringLiteral("Count"), 0), 0);
    EXPECT_EQ(incremental.ReadString(QStringLiteral("INC1"), QStringLiteral("Format"), QStringLiteral("%d")),
              QStringLiteral("%d"));
    EXPECT_FALSE(incremental.KeyExists(QStringLiteral("INC1")));
    EXPECT_TRUE(incremental.ReadSections().isEmpty());
    EXPECT_EQ(fileBytes(), before);

    Registry reg;
    EXPECT_FALSE(reg.OpenKey(QStringLiteral("Software\\Vantora\\Tools\\Startup\\Cache"), false));
    EXPECT_FALSE(reg.KeyExists(QStringLiteral("Software\\Vantora\\Tools")));
    // An open that fails does not move the object. The path stays empty, as at the start, and
    // later relative paths still begin at the root.
    EXPECT_EQ(reg.CurrentPath(), QString());
    EXPECT_EQ(fileBytes(), before);

    // Values of the wrong kind give the default too.
    ASSERT_TRUE(reg.OpenKey(QStringLiteral("Software\\Vantora\\Tools"), true));
    reg.WriteString(QStringLiteral("Text"), QStringLiteral("abc"));
    reg.WriteBinaryData(QStringLiteral("Blob"), QByteArray("\x01\x02", 2));
    // The defaults differ from what a lax conversion would give: abc would become 0 as a number,
    // not 17, and false as a Boolean, not true.
    EXPECT_EQ(reg.ReadInteger(QStringLiteral("Text"), 17), 17);
    EXPECT_TRUE(reg.ReadBinaryData(QStringLiteral("Text")).isEmpty());
    EXPECT_EQ(reg.ReadString(QStringLiteral("Blob"), QStringLiteral("def")), QStringLiteral("def"));
    EXPECT_TRUE(reg.ReadBool(QStringLiteral("Missing"), true));
    EXPECT_TRUE(reg.ReadBool(QStringLiteral("Text"), true));

    // Booleans read as the configuration files' do: by their word or as a number.
    RegIniFile tools(QStringLiteral("Software\\Vantora\\Tools"));
    tools.WriteString(QStringLiteral("Startup"), QStringLiteral("Splash Screen"), QStringLiteral("False"));
    tools.WriteString(QStringLiteral("Startup"), QStringLiteral("Shown"), QStringLiteral("true"));
    // Each default is the opposite of the stored word, so a read that fell back on it would fail
    // here. FALSE, further down, shows that the word is matched without regard to case.
    EXPECT_FALSE(tools.ReadBool(QStringLiteral("Startup"), QStringLiteral("Splash Screen"), true));
    EXPECT_TRUE(tools.ReadBool(QStringLiteral("Startup"), QStringLiteral("Shown"), false));
    reg.WriteString(QStringLiteral("Flag"), QStringLiteral("FALSE"));
    EXPECT_FALSE(reg.ReadBool(QStringLiteral("Flag"), true));
}

TEST_F(RegistryTest, ListsAndDeletesKeysAndValues)
{
    RegIniFile store(QStringLiteral("Software\\Vantora\\Incremental"));
    store.WriteInteger(QStringLiteral("Incrementals"), QStringLiteral("Count"), 2);
    store.WriteString(QStringLiteral("INC1"), QStringLiteral("Description"), QStringLiteral("Serial"));
    store.WriteString(QStringLiteral("INC1"), QStringLiteral("Current Value"), QStringLiteral("0x0010"));
    store.WriteBool(QStringLiteral("INC2"), QStringLiteral("Increment On Success"), true);
    // Names come back sorted, not in the order of writing: Incrementals was written first and is
    // listed last, and Current Value precedes Description although it was written after it.
    EXPECT_EQ(store.ReadSections(), (QStringList{"INC1", "INC2", "Incrementals"}));
    EXPECT_EQ(store.ReadSection(QStringLiteral("inc1")), (QStringList{"Current Value", "Description"}));
    EXPECT_EQ(store.ReadSectionValues(QStringLiteral("INC1")),
              (QStringList{"Current Value=0x0010", "Description=Serial"}));
    // A Boolean is stored as text, true as 1, and so can be read as a string too.
    EXPECT_EQ(store.ReadString(QStringLiteral("INC2"), QStringLiteral("Increment On Success"), {}),
              QStringLiteral("1"));

    // In the wrapper, DeleteKey takes a section and a value name and removes that one value; the
    // section stays. A second call finds nothing left to remove and returns false.
    ASSERT_TRUE(store.DeleteKey(QStringLiteral("INC1"), QStringLiteral("description")));
    EXPECT_EQ(store.ReadSection(QStringLiteral("INC1")), QStringList{"Current Value"});
    EXPECT_FALSE(store.DeleteKey(QStringLiteral("INC1"), QStringLiteral("Description")));
    ASSERT_TRUE(store.EraseSection(QStringLiteral("inc2")));
    EXPECT_EQ(store.ReadSections(), (QStringList{"INC1", "Incrementals"}));
    EXPECT_FALSE(store.EraseSection(QString())); // never the base key itself

    // A key without values stays when its only subkey goes; deleting a key takes its subkeys.
    Registry reg;
    ASSERT_TRUE(reg.OpenKey(QStringLiteral("Software\\Vantora\\Tools\\Startup\\Cache\\ChannelA"), true));
    ASSERT_TRUE(reg.WriteString(QStringLiteral("Version Number"), QStringLiteral("2283")));
    // Closing goes back to the root, so the path in the next call is taken from there. With
    // ChannelA still open, the same path would be looked up below ChannelA.
    reg.CloseKey();
    ASSERT_TRUE(reg.DeleteKey(QStringLiteral("Software\\Vantora\\Tools\\Startup\\Cache\\channela")));
    EXPECT_TRUE(reg.KeyExists(QStringLiteral("Software\\Vantora\\Tools\\Startup\\Cache")));
    ASSERT_TRUE(reg.OpenKey(QStringLiteral("Software\\Vantora\\Tools\\Startup\\Cache\\ChannelB"), true));
    ASSERT_TRUE(reg.OpenKey(QStringLiteral("\\Software\\Vantora\\Tools"), false)); // absolute again
    EXPECT_EQ(reg.GetKeyNames(), QStringList{"Startup"});
    ASSERT_TRUE(reg.DeleteKey(QStringLiteral("Startup\\CACHE"))); // relative to the open key
    EXPECT_FALSE(reg.KeyExists(QStringLiteral("Startup\\Cache\\ChannelB")));
    EXPECT_TRUE(reg.KeyExists(QStringLiteral("Startup")));

    ASSERT_TRUE(reg.WriteString(QStringLiteral("x"), QStringLiteral("1")));
    ASSERT_TRUE(reg.DeleteValue(QStringLiteral("X")));
    EXPECT_FALSE(reg.ValueExists(QStringLiteral("x")));
    EXPECT_FALSE(reg.DeleteValue(QStringLiteral("x")));
}

TEST_F(RegistryTest, BackslashesInSectionsNestAndNamesKeepEveryCharacter)
{
    RegIniFile cached(kTools + QStringLiteral("\\CachedCollections"));
    // Each backslash in a section name starts a subkey, so this one becomes Startup Project C:,
    // then Scripts, then Unit. ReadSections lists direct children, which is why only the first
    // part appears below.
    ASSERT_TRUE(cached.WriteString(QStringLiteral("Startup Project C:\\Scripts\\Unit"), QStringLiteral("DATA"),
                                   QStringLiteral("C:\\Data\\file.hex")));
    EXPECT_TRUE(cached.KeyExists(QStringLiteral("Startup Project C:\\Scripts\\Unit")));
    EXPECT_EQ(cached.ReadSections(), QStringList{"Startup Project C:"});

    // Names may hold '/', '\' and '%' without making keys of their own.
    RegIniFile tools(kTools);
    // A value name is not split at backslashes as a section name is. The file writes some
    // characters as % sequences, a space as %20, so a plain % in the name must itself be escaped
    // to come back unchanged.
    const QString nvrName = QStringLiteral("Startup NVR File /home/op/scripts/unit 100%\\x");
    ASSERT_TRUE(tools.WriteString(QStringLiteral("Startup"), nvrName, QStringLiteral("board.nef")));
    EXPECT_EQ(tools.ReadSection(QStringLiteral("Startup")), QStringList{nvrName});
    EXPECT_EQ(tools.ReadString(QStringLiteral("Startup"), nvrName.toUpper(), {}), QStringLiteral("board.nef"));
    // A forward slash does not nest in section names either: the whole text is one direct child of
    // the base key.
    const QString keyName = QStringLiteral("Startup Collection /home/op/unit");
    ASSERT_TRUE(cached.WriteString(keyName, QStringLiteral("k"), QStringLiteral("v")));
    EXPECT_TRUE(cached.ReadSections().contains(keyName));
}

TEST_F(RegistryTest, ValuesSurviveANewObjectReadFromTheFile)
{
    const QString texts[] = {
        QStringLiteral("plain"), QStringLiteral("  leading and trailing  "), QStringLiteral("a, b, c"),
        QStringLiteral("@ByteArray(not binary)"), QStringLiteral("semi;colon=equals \"quoted\""),
        QString::fromUtf8("Zürich € 2°"), QString(),
    };
    // The zeros between the first and last byte would cut the data to one byte if it were handled
    // as a C string, and 0xFF is not valid UTF-8, so a detour through text would damage the end.
    QByteArray placement(44, '\0');
    placement[0] = 44;
    placement[43] = char(0xFF);
    {
        RegIniFile tools(kTools);
        for (int i = 0; i < int(std::size(texts)); ++i)
            ASSERT_TRUE(tools.WriteString(QStringLiteral("Texts"), QStringLiteral("t%1").arg(i), texts[i]));
        ASSERT_TRUE(tools.WriteBinaryData(QStringLiteral("fPromptDialog"), placement));
        ASSERT_TRUE(tools.WriteString(QStringLiteral("Texts"), QString(), QStringLiteral("nameless")));
    }
    // Another folder means another file, so nothing can come from a cache in memory.
    QTemporaryDir copy;
    QDir(copy.path()).mkpath(QStringLiteral("Vantora"));
    // Copied after the writing object's scope has ended. The target folder is made first because
    // QFile::copy creates none.
    ASSERT_TRUE(QFile::copy(m_home.path() + QStringLiteral("/Vantora/registry.ini"),
                            copy.path() + QStringLiteral("/Vantora/registry.ini")));
    qputenv("XDG_CONFIG_HOME", copy.path().toLocal8Bit());

    RegIniFile tools(kTools);
    for (int i = 0; i < int(std::size(texts)); ++i)
        EXPECT_EQ(tools.ReadString(QStringLiteral("Texts"), QStringLiteral("t%1").arg(i), QStringLiteral("<none>")),
                  texts[i])
            << i;
    EXPECT_EQ(tools.ReadBinaryData(QStringLiteral("fPromptDialog")), placement);
    EXPECT_EQ(tools.ReadString(QStringLiteral("Texts"), QString(), {}), QStringLiteral("nameless"));
}

TEST_F(RegistryTest, LocalMachineHiveIsReadOnly)
{
    // Make a machine-wide file with the user's hive in another folder, then point the
    // system configuration folders at it.
    QTemporaryDir machine;
    qputenv("XDG_CONFIG_HOME", machine.path().toLocal8Bit());
    {
        Registry writer;
        ASSERT_TRUE(writer.OpenKey(QStringLiteral("Software\\Vantora"), true));
        ASSERT_TRUE(writer.WriteString(QStringLiteral("InstallDir"), QStringLiteral("/opt/vantora/")));
    }
    // The user's folder has to be back before the hives are compared. Otherwise both would lead to
    // the same file, and the last check would find the machine's key in the user's hive.
    qputenv("XDG_CONFIG_HOME", m_home.path().toLocal8Bit());
    qputenv("XDG_CONFIG_DIRS", machine.path().toLocal8Bit());

    Registry lm(Registry::Hive::LocalMachine);
    EXPECT_EQ(Registry::fileName(Registry::Hive::LocalMachine),
              machine.path() + QStringLiteral("/Vantora/registry.ini"));
    ASSERT_TRUE(lm.OpenKey(QStringLiteral("SOFTWARE\\Vantora"), false));
    EXPECT_EQ(lm.ReadString(QStringLiteral("installdir")), QStringLiteral("/opt/vantora/"));
    EXPECT_EQ(lm.ReadString(QStringLiteral("DatabaseDir")), QString());
    // Writing, deleting a value, creating a key and deleting a key are each refused. The read that
    // follows uses a bare value name, so it also shows that the failed open of New left the former
    // key open.
    EXPECT_FALSE(lm.WriteString(QStringLiteral("InstallDir"), QStringLiteral("/tmp")));
    EXPECT_FALSE(lm.DeleteValue(QStringLiteral("InstallDir")));
    EXPECT_FALSE(lm.OpenKey(QStringLiteral("New"), true));
    EXPECT_FALSE(lm.DeleteKey(QStringLiteral("\\Software")));
    EXPECT_EQ(lm.ReadString(QStringLiteral("InstallDir")), QStringLiteral("/opt/vantora/"));
    // The user's hive is a different store.
    Registry user;
    EXPECT_FALSE(user.KeyExists(QStringLiteral("Software\\Vantora")));
}

} // namespace

// A write that fails for want of room leaves nothing behind: it is not kept in memory, to
// reach the file with the next write once the disk has room again, neither from this object
// nor from the next one on the same file.
TEST_F(RegistryTest, AWriteTheFullDiskRefusedNeverReachesTheFileLater)
{
    // The disk has to be in place before the first write, since a mount hides whatever the folder
    // held until then.
    FullDisk disk(m_home.path() + QStringLiteral("/Vantora"), 64);
    if (!disk.mounted())
        GTEST_SKIP() << "no tmpfs can be mounted here (root only)";
    {
        RegIniFile store(kTools);
        ASSERT_TRUE(store.WriteString(QStringLiteral("Held"), QStringLiteral("1000"), QStringLiteral("1@a")));
        // Bytes and inodes are both used up. Without a free inode not even an empty new file can
        // be made, so a write fails earlier than in the next test, which takes only the bytes.
        disk.fill();
        disk.fillInodes();
        EXPECT_FALSE(store.WriteString(QStringLiteral("Held"), QStringLiteral("1001"), QStringLiteral("2@a")));
        // A deletion makes the contents shorter but is still a write of the file, so it is refused
        // too, and 1000 has to remain readable.
        EXPECT_FALSE(store.DeleteKey(QStringLiteral("Held"), QStringLiteral("1000")));
        EXPECT_FALSE(store.WriteString(QStringLiteral("New\\Key"), QStringLiteral("v"), QStringLiteral("1")));
        // What the object reads is what the file holds.
        EXPECT_EQ(store.ReadSection(QStringLiteral("Held")), QStringList{QStringLiteral("1000")});
        EXPECT_FALSE(store.ReadSections().contains(QStringLiteral("New")));
        disk.makeRoom();
        ASSERT_TRUE(store.WriteString(QStringLiteral("Other"), QStringLiteral("x"), QStringLiteral("1")));
    }
    RegIniFile again(kTools);
    ASSERT_TRUE(again.WriteString(QStringLiteral("Other"), QStringLiteral("y"), QStringLiteral("2")));
    RegIniFile reader(kTools);
    EXPECT_EQ(reader.ReadSection(QStringLiteral("Held")), QStringList{QStringLiteral("1000")});
    EXPECT_FALSE(reader.ReadSections().contains(QStringLiteral("New")));
    // The raw bytes are searched besides the parsed section, so a trace of 1001 under any key
    // would show. 1000 must be there because its deletion was refused.
    EXPECT_FALSE(fileBytes().contains("1001")) << fileBytes().toStdString();
    EXPECT_TRUE(fileBytes().contains("1000")) << fileBytes().toStdString();
}

// The commoner full disk: no byte left, but files can still be made. The copy the write is
// made on then fails only as it is flushed, and must not take the file's place.
TEST_F(RegistryTest, AWriteOnADiskWithNoBytesLeftKeepsTheFileAsItWas)
{
    FullDisk disk(m_home.path() + QStringLiteral("/Vantora"), 64);
    if (!disk.mounted())
        GTEST_SKIP() << "no tmpfs can be mounted here (root only)";
    RegIniFile store(kTools);
    ASSERT_TRUE(store.WriteString(QStringLiteral("Held"), QStringLiteral("1000"), QStringLiteral("1@a")));
    const QByteArray before = fileBytes();
    // Asserted, because with room left the write below would rightly succeed and the test would
    // say nothing about a full disk.
    ASSERT_TRUE(disk.fill());
    EXPECT_FALSE(store.WriteString(QStringLiteral("Held"), QStringLiteral("1001"), QStringLiteral("2@a")));
    EXPECT_EQ(fileBytes(), before);
    EXPECT_EQ(RegIniFile(kTools).ReadSection(QStringLiteral("Held")), QStringList{QStringLiteral("1000")});
    disk.makeRoom();
    // The object that was refused is still usable: the same write goes through once there is room,
    // without a new object.
    EXPECT_TRUE(store.WriteString(QStringLiteral("Held"), QStringLiteral("1001"), QStringLiteral("2@a")));
    EXPECT_TRUE(fileBytes().contains("1001")) << fileBytes().toStdString();
}

// A store that is a symbolic link (to a store another station shares, say) is written where
// it lives: the link stays, nothing else is left beside either, and the real file, which the
// first write makes (private, as the store always is), holds every write.
TEST_F(RegistryTest, ALinkedStoreIsWrittenWhereItLivesAndLeavesNoOtherName)
{
    QTemporaryDir shared;
    const QString real = shared.filePath(QStringLiteral("registry.ini"));
    const QString folder = m_home.path() + QStringLiteral("/Vantora");
    QDir().mkpath(folder);
    // The link dangles at this point, as its target does not exist yet. The first write has to
    // create the target and must not put a file in the link's place.
    ASSERT_TRUE(QFile::link(real, folder + QStringLiteral("/registry.ini")));
    {
        RegIniFile store(kTools);
        // Twenty writes in a row give any replaced link or leftover copy a chance to show in the
        // listings below. The last one stores 1000 + 19 = 1019, the number looked for at the end.
        for (int i = 0; i < 20; ++i)
            ASSERT_TRUE(store.WriteInteger(QStringLiteral("INC1"), QStringLiteral("Current Value"), 1000 + i));
    }
    EXPECT_EQ(QFileInfo(folder + QStringLiteral("/registry.ini")).symLinkTarget(), real);
    // Hidden and system entries are included so that a leftover dot file or a broken link is seen
    // too. The lock file appears in the next listing, beside the real file, and must not appear
    // here.
    EXPECT_EQ(QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot),
              QStringList{QStringLiteral("registry.ini")});
    EXPECT_EQ(QDir(shared.path()).entryList(QDir::Files | QDir::Hidden | QDir::System),
              (QStringList{QStringLiteral("registry.ini"), QStringLiteral("registry.ini.turn.lock")}));
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(real).constData(), &st), 0);
    // A link count of one means that no second hard link to the file is left, not even in a folder
    // that was not listed.
    EXPECT_EQ(st.st_nlink, 1u);
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    QFile file(real);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_TRUE(file.readAll().contains("Current%20Value=1019"));
    EXPECT_EQ(RegIniFile(kTools).ReadInteger(QStringLiteral("INC1"), QStringLiteral("Current Value"), 0), 1019);
}

// The same store on a full disk: the write is refused and the file kept byte for byte, so
// the numbers it holds are still there after a restart.
TEST_F(RegistryTest, ALinkedStoreOnAFullDiskIsKeptByteForByte)
{
    FullDisk disk;
    if (!disk.mounted())
        GTEST_SKIP() << "no tmpfs can be mounted here (root only)";
    const QString real = disk.path() + QStringLiteral("/registry.ini");
    const QString link = m_home.path() + QStringLiteral("/Vantora/registry.ini");
    QDir().mkpath(m_home.path() + QStringLiteral("/Vantora"));
    // The temporary QFile closes at the end of the statement and leaves an empty file. The first
    // write thus finds an existing target, unlike the dangling link in the test before.
    QFile(real).open(QIODevice::WriteOnly);
    ASSERT_TRUE(QFile::link(real, link));
    RegIniFile store(kTools);
    ASSERT_TRUE(store.WriteInteger(QStringLiteral("INC1"), QStringLiteral("Current Value"), 1000));
    QFile file(real);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray before = file.readAll();
    file.close();
    ASSERT_TRUE(disk.fill());

    EXPECT_FALSE(store.WriteInteger(QStringLiteral("INC1"), QStringLiteral("Current Value"), 1001));
    // Opened afresh for the second read: had the write put a new file in the old one's place, a
    // handle kept open would go on showing the old contents.
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), before);
    file.close();
    EXPECT_TRUE(QFileInfo(link).isSymLink());
    EXPECT_EQ(RegIniFile(kTools).ReadInteger(QStringLiteral("INC1"), QStringLiteral("Current Value"), 0), 1000);

    disk.makeRoom();
    EXPECT_TRUE(store.WriteInteger(QStringLiteral("INC1"), QStringLiteral("Current Value"), 1001));
    EXPECT_EQ(RegIniFile(kTools).ReadInteger(QStringLiteral("INC1"), QStringLiteral("Current Value"), 0), 1001);
}

// A process of the build before takes its turn at the store with flock on its lock file,
// which it kept beside the store's name (a link, where the store is one): while it reads or
// writes, this build writes nothing.
TEST_F(RegistryTest, ATurnOfTheBuildBeforeIsWaitedFor)
{
    QTemporaryDir shared;
    for (const bool linked : {false, true}) {
        SCOPED_TRACE(linked ? "a store reached through a link" : "a store of its own");
        const QString name = Registry::fileName(Registry::Hive::CurrentUser);
        if (linked) {
            // The plain file of the first round must go, since QFile::link does not replace an
            // existing name. The rounds depend on their order, as the folder is there only because
            // the first one wrote to it.
            QFile::remove(name);
            ASSERT_TRUE(QFile::link(shared.filePath(QStringLiteral("registry.ini")), name));
        }
        RegIniFile tools(kTools);
        ASSERT_TRUE(tools.WriteInteger(QStringLiteral("INC1"), QStringLiteral("Current Value"), 1000));
        const QString turn = name + QStringLiteral(".turn.lock");
        const int fd = ::open(QFile::encodeName(turn).constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        ASSERT_GE(fd, 0);
        // A flock belongs to the open file description, so the lock held through fd also counts
        // against other descriptors in this process; one process can therefore play both sides.
        for (const int kind : {LOCK_SH, LOCK_EX}) {
            SCOPED_TRACE(kind == LOCK_SH ? "reading" : "writing");
            ASSERT_EQ(::flock(fd, kind), 0);
            const QByteArray before = fileBytes();
            // The lock is released by this same thread, and only further down, so the write has to
            // give up after a bounded wait; an endless one would hang the test here.
            EXPECT_FALSE(tools.WriteInteger(QStringLiteral("INC1"), QStringLiteral("Current Value"), 1001));
            EXPECT_EQ(fileBytes(), before);
            EXPECT_TRUE(tools.errorString().contains(QStringLiteral("no turn on it"))) << tools.errorString().toStdString();
            ASSERT_EQ(::flock(fd, LOCK_UN), 0);
        }
        // Writes 1002 and not the refused 1001, so that finding it in the file proves this write
        // and not a late arrival of the earlier one.
        EXPECT_TRUE(tools.WriteInteger(QStringLiteral("INC1"), QStringLiteral("Current Value"), 1002));
        EXPECT_TRUE(fileBytes().contains("Current%20Value=1002")) << fileBytes().toStdString();
        ::close(fd);
    }
}

// A turn's lock file that cannot be opened (a folder of its name): nothing is written, and the
// refusal says why.
TEST_F(RegistryTest, AWriteWithoutItsTurnSaysWhy)
{
    RegIniFile tools(kTools);
    ASSERT_TRUE(tools.WriteInteger(QStringLiteral("INC1"), QStringLiteral("Current Value"), 1000));
    const QString turn = Registry::fileName(Registry::Hive::CurrentUser) + QStringLiteral(".turn.lock");
    // The lock file left by the first write occupies the name. mkdir fails on a name that exists,
    // so its assertion also covers this removal.
    QFile::remove(turn);
    ASSERT_TRUE(QDir().mkdir(turn));
    const QByteArray before = fileBytes();
    EXPECT_FALSE(tools.WriteInteger(QStringLiteral("INC1"), QStringLiteral("Current Value"), 1001));
    EXPECT_EQ(fileBytes(), before);
    EXPECT_TRUE(tools.errorString().contains(QStringLiteral("no turn on it: "))) << tools.errorString().toStdString();
    // The check before would also pass with nothing after the colon; this one demands that a
    // reason follows.
    EXPECT_FALSE(tools.errorString().endsWith(QStringLiteral(": "))) << tools.errorString().toStdString();
    // rmdir removes only an empty folder, so its success also shows that nothing was put inside.
    // With the name free again, the same object gets its turn and writes.
    ASSERT_TRUE(QDir().rmdir(turn));
    EXPECT_TRUE(tools.WriteInteger(QStringLiteral("INC1"), QStringLiteral("Current Value"), 1002));
}
