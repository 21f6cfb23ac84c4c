// The fuse and lock reads and writes against the fake link: the choice of fuse table, value
// lists, literals, the collected reply bytes, output files and the write's time-out.

#include "CommandsFixture.h"

#include "formats/FuseImage.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

namespace {

// The link itself reports success here; the refusal is in the reply, whose first byte is 0x15
// instead of the acknowledge 0x06. It therefore exercises the command's own check of the reply,
// not the link's error path.
const FakeLink::Answer kNak{true, 0, bytes({0x15})};

// A fuse entry that every family sends: byte 0 names it, byte 3 the value, byte 8 the mask.
QByteArray fuseEntry(int name, int value = 0x11, int mask = 0xF0)
{
    // With the default value and mask, byte 9 becomes 0x11 & 0xF0 = 0x10. The remaining bytes stay
    // 0.
    QByteArray e(10, '\0');
    e[0] = char(name);
    e[3] = char(value);
    e[8] = char(mask);
    e[9] = char(value & mask);
    return e;
}

// Gives each test its own script folder, in which it writes small project files, and a link that
// acknowledges whatever the test has not queued an answer for.
class FuseLock : public CommandsTest
{
protected:
    void SetUp() override
    {
        // The base has to come first: it installs the responder that is captured below and then
        // replaced.
        CommandsTest::SetUp();
        ASSERT_TRUE(dir.isValid());
        engine.ScriptPath = dir.path();
        state.MicroType = QChar(1);
        // Requests beyond the test's queue are acknowledged without data.
        link.responder = [this, status = link.responder](const FakeLink::Request &r) -> std::optional<FakeLink::Answer> {
            // The fixture's responder is asked first, through the copy taken at capture. Calling
            // link.responder here would call this function again without end.
            if (std::optional<FakeLink::Answer> answer = status(r))
                return answer;
            // With answers queued, the request is handed back to the link, which records it and
            // takes the next answer.
            if (!link.answers.isEmpty())
                return std::nullopt;
            // The link does not record what a responder answers, so it is done here; otherwise the
            // tests could not see these requests.
            link.requests.append(r);
            return FakeLink::Answer{true, 0, bytes({0x06})};
        };
    }

    // A project file: header block, configuration block with the family and sub-type, and
    // the fuse block with the image; cut to size when given.
    void writeProject(const QString &name, int family, const FuseImage::Image &image, int subType = 0,
                      int size = 3 * 259)
    {
        // Three blocks of 259 bytes each: the header at 0, the configuration at 259 and the fuse
        // image at 518. The family thus lands at 259 + 52 = 311 and the sub-type at 259 + 105 =
        // 364.
        QByteArray file(3 * 259, '\0');
        file[259 + 52] = char(family);
        file[259 + 105] = char(subType);
        std::copy(image.begin(), image.end(), file.begin() + 2 * 259);
        QFile f(path(name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(file.left(size));
    }

    // Nothing here checks the range, so the offset plus the entry's length must stay inside the
    // image.
    static void put(FuseImage::Image &image, int at, const QByteArray &entry)
    {
        std::copy(entry.begin(), entry.end(), image.begin() + at);
    }

    QString path(const QString &name) const { return QDir(dir.path()).filePath(name); }

    QTemporaryDir dir;
};

} // namespace

TEST_F(FuseLock, ProjectChoosesTheFuseTable)
{
    // Each table starts with an entry of a different name, 0x11, 0x22 or 0x33, so byte 0 of the
    // request tells which table was used.
    FuseImage::Image all{};
    put(all, FuseImage::DefaultTable, fuseEntry(0x11));
    put(all, FuseImage::PostEraseTable, fuseEntry(0x22));
    put(all, FuseImage::PreLockTable, fuseEntry(0x33));
    FuseImage::Image noDefault{};
    put(noDefault, FuseImage::PostEraseTable, fuseEntry(0x22));
    put(noDefault, FuseImage::PreLockTable, fuseEntry(0x33));
    struct Case {
        const char *what;
        int family, subType;
        const char *choice;
        // A reference, so both images must be declared before the table and outlive it.
        const FuseImage::Image &image;
        int sent; // byte 0 of the entry sent
    } cases[] = {
        {"default", 1, 0, "", all, 0x11},
        {"PRELOCK", 1, 0, "PRELOCK", all, 0x33},
        {"POSTERASE", 1, 0, "posterase", all, 0x22},
        {"family 7 takes the pre-lock table", 7, 0, "", all, 0x33},
        {"family 8 whatever the line says", 8, 0, "POSTERASE", all, 0x33},
        {"JTAG with a sub-type", 9, 1, "", all, 0x33},
        {"JTAG without one", 9, 0, "", all, 0x11},
        {"XMEGA takes the post-erase table", 20, 0, "", all, 0x22},
        {"XMEGA and PRELOCK", 20, 0, "PRELOCK", all, 0x33},
        {"empty default table falls back", 1, 0, "", noDefault, 0x22},
    };
    // The file is written as Unit.prj and asked for as unit.PRJ, so each row also shows that the
    // project is found whatever its case.
    for (const Case &c : cases) {
        writeProject(QStringLiteral("Unit.prj"), c.family, c.image, c.subType);
        link.requests.clear();
        link.answers = {{true, 0, bytes({0x06, 0x5A})}};
        // The table choice follows the third '#', and its case does not matter either, as the
        // "posterase" row shows.
        EXPECT_TRUE(run(QStringLiteral("NMBFUSEREAD #unit.PRJ##") + QLatin1String(c.choice))) << c.what;
        ASSERT_EQ(link.requests.size(), 1) << c.what;
        EXPECT_EQ(link.requests[0].code, 35) << c.what;
        EXPECT_EQ(int(quint8(link.requests[0].data[0])), c.sent) << c.what;
        EXPECT_EQ(link.requests[0].data.size(), 10) << c.what;
    }
    EXPECT_EQ(message, QLatin1String("Read Fuse Bytes OK.."));
    // The reply was 0x06 and 0x5A; the acknowledge byte is neither counted nor stored.
    EXPECT_EQ(state.FuseCount, 1);
    EXPECT_EQ(engine.DataBlock[Ch][0], 0x5A);

    // With all three tables empty there is nothing to fall back to, and the line fails before any
    // request.
    writeProject(QStringLiteral("Unit.prj"), 1, FuseImage::Image{});
    link.requests.clear();
    EXPECT_FALSE(run(QStringLiteral("NMBFUSEREAD #unit.prj")));
    EXPECT_EQ(message, QLatin1String("No fuse data found in base project.."));
    EXPECT_TRUE(link.requests.isEmpty());
}

TEST_F(FuseLock, ValueListsSetTheWrittenBytes)
{
    FuseImage::Image image{};
    for (int i = 0; i < 3; ++i)
        put(image, FuseImage::fuseEntry(FuseImage::DefaultTable, i), fuseEntry(i + 1));
    writeProject(QStringLiteral("plain.prj"), 1, image);
    // Values go to entries by position, and the masked byte is worked out anew: 0xE2 & 0xF0 =
    // 0xE0. An empty place, or one past the end of the list, leaves its entry unsent. "E2" has no
    // prefix and is not a decimal number, so nothing is sent, yet the line succeeds. 17 is
    // decimal, 0x11, which masks to 0x10. With no list at all, the image goes out as it is.
    struct Case {
        const char *list;
        QList<QByteArray> sent;
    } cases[] = {
        {"0xE2,,0xD9", {bytes({1, 0, 0, 0xE2, 0, 0, 0, 0, 0xF0, 0xE0}), bytes({3, 0, 0, 0xD9, 0, 0, 0, 0, 0xF0, 0xD0})}},
        {"E2", {}},
        {"$E2, 17", {bytes({1, 0, 0, 0xE2, 0, 0, 0, 0, 0xF0, 0xE0}), bytes({2, 0, 0, 17, 0, 0, 0, 0, 0xF0, 0x10})}},
        {"", {fuseEntry(1), fuseEntry(2), fuseEntry(3)}},
    };
    for (const Case &c : cases) {
        link.requests.clear();
        EXPECT_TRUE(run(QStringLiteral("NMBFUSEWRITE #plain.prj###") + QLatin1String(c.list))) << c.list;
        EXPECT_EQ(message, QLatin1String("Written new Fuse Bytes OK..")) << c.list;
        QList<QByteArray> sent;
        for (const FakeLink::Request &r : link.requests)
            sent << r.data;
        EXPECT_EQ(sent, c.sent) << c.list;
    }

    // XMEGA: two values per entry, each with its AND operand.
    state.MicroType = QChar(20);
    // For XMEGA, values 1 and 2 of the list belong to the first entry, 3 and 4 to the second.
    // Bytes 1 and 6 hold the values, bytes 2 and 7 their operands.
    FuseImage::Image xmega{};
    put(xmega, FuseImage::fuseEntry(FuseImage::PostEraseTable, 0), bytes({1, 0, 0x0F, 0, 0, 0, 0, 0xF0, 0, 0}));
    put(xmega, FuseImage::fuseEntry(FuseImage::PostEraseTable, 1), bytes({3, 0, 0xFF, 0, 0, 0, 0, 0xFF, 0, 0}));
    writeProject(QStringLiteral("xmega.prj"), 20, xmega);
    link.requests.clear();
    EXPECT_TRUE(run(QStringLiteral("NMBFUSEWRITE #xmega.prj###0x12,0x34,,0x56")));
    ASSERT_EQ(link.requests.size(), 1) << "the second entry's first value is empty";
    // The results go in bytes 3 and 8: 0x12 & 0x0F = 0x02 and 0x34 & 0xF0 = 0x30. The 0x56 is not
    // sent, because its entry is skipped as a whole.
    EXPECT_EQ(link.requests[0].data, bytes({1, 0x12, 0x0F, 0x02, 0, 0, 0x34, 0xF0, 0x30, 0}));
}

TEST_F(FuseLock, ProgramOnlyClearsTheFamilysBytes)
{
    // Numbering the bytes from 1 makes each cleared position stand out in the request.
    FuseImage::Image image{};
    put(image, FuseImage::DefaultTable, bytes({1, 2, 3, 4, 5, 6, 7, 8, 9, 10}));
    put(image, FuseImage::PreLockTable, bytes({1, 2, 3, 4, 5, 6, 7, 8, 9, 10}));
    put(image, FuseImage::LockEntryOffsets[0], bytes({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}));
    writeProject(QStringLiteral("p.prj"), 1, image);
    writeProject(QStringLiteral("p7.prj"), 7, image);

    EXPECT_TRUE(run(QStringLiteral("NMBFUSEWRITE #p.prj#PROGRAMONLY")));
    EXPECT_TRUE(run(QStringLiteral("NMBFUSEWRITE #p7.prj#PROGRAMONLY")));
    EXPECT_TRUE(run(QStringLiteral("NMBLOCKWRITE #p.prj#PROGRAMONLY")));
    // The lock write goes by the channel's micro type, not the project's family: the same p.prj,
    // of family 1, is now cleared as for 8. The fuse write of p7.prj above followed its project
    // while the micro type was still 1.
    state.MicroType = QChar(8);
    EXPECT_TRUE(run(QStringLiteral("NMBLOCKWRITE #p.prj#PROGRAMONLY")));
    ASSERT_EQ(link.requests.size(), 4);
    // Fuse entries lose bytes 4 to 7 for family 1, but only bytes 3 and 4 for family 7.
    EXPECT_EQ(link.requests[0].data, bytes({1, 2, 3, 4, 0, 0, 0, 0, 9, 10}));
    EXPECT_EQ(link.requests[1].data, bytes({1, 2, 3, 0, 0, 6, 7, 8, 9, 10}));
    // Lock entries lose bytes 4 to 7 for type 1 and bytes 2 and 3 for type 8.
    EXPECT_EQ(link.requests[2].data, bytes({1, 2, 3, 4, 0, 0, 0, 0, 9, 10, 11}));
    EXPECT_EQ(link.requests[3].data, bytes({1, 2, 0, 0, 5, 6, 7, 8, 9, 10, 11}));
}

TEST_F(FuseLock, LiteralsAreCheckedBeforeAnythingIsSent)
{
    // 20 digits for the first entry and 100 zeros make 120 digits, 60 bytes or six entries of ten.
    // The five empty ones are not sent.
    const QString fuse120 = QStringLiteral("0100001100000000F010") + QString(100, QLatin1Char('0'));
    // A fuse literal must have exactly the full length: 118 digits are refused, and so are 120
    // with a G among them. A lock literal may have 84 digits (22 + 62, 42 bytes) or 18 digits (9
    // bytes); the 20 digits in between are refused.
    struct Case {
        QString line;
        bool ok;
        QString message;
    } cases[] = {
        {QStringLiteral("NMBFUSEREAD ") + fuse120, true, QStringLiteral("Read Fuse Bytes OK..")},
        {QStringLiteral("NMBFUSEREAD ") + fuse120.left(118), false, QStringLiteral("Invalid Fuse Data passed!")},
        {QStringLiteral("NMBFUSEREAD ") + fuse120.left(118) + QStringLiteral("G0"), false,
         QStringLiteral("Invalid Fuse Data passed!")},
        {QStringLiteral("NMBFUSEWRITE"), false, QStringLiteral("Invalid Fuse Data passed!")},
        {QStringLiteral("NMBLOCKREAD 0102030405060708090A0B") + QString(62, QLatin1Char('0')), true,
         QStringLiteral("Read Lock Bytes OK")},
        {QStringLiteral("NMBLOCKREAD 010203040506070809"), true, QStringLiteral("Read Lock Bytes OK")},
        {QStringLiteral("NMBLOCKREAD 01020304050607080900"), false, QStringLiteral("Invalid Lock Data passed.")},
        {QStringLiteral("NMBLOCKWRITE 0102030405060708ZZ"), false, QStringLiteral("Invalid Lock Data passed.")},
    };
    for (const Case &c : cases) {
        link.requests.clear();
        link.answers = {{true, 0, bytes({0x06, 0x42})}};
        EXPECT_EQ(run(c.line), c.ok) << c.line.toStdString();
        EXPECT_EQ(message, c.message) << c.line.toStdString();
        // A refused literal must not reach the programmer even in part, so the list of requests is
        // empty exactly when the line fails.
        EXPECT_EQ(link.requests.isEmpty(), !c.ok) << c.line.toStdString();
    }
    // The short lock literal fills the first 9 bytes of lock entry 1 only.
    link.requests.clear();
    EXPECT_TRUE(run(QStringLiteral("NMBLOCKREAD 010203040506070809")));
    ASSERT_EQ(link.requests.size(), 1);
    EXPECT_EQ(link.requests[0].data, bytes({1, 2, 3, 4, 5, 6, 7, 8, 9, 0, 0}));
}

TEST_F(FuseLock, LongLockLiteralFillsAllFourEntries)
{
    QString literal;
    // Writes the bytes 1 to 42 as two hex digits each, "01" to "2a", so that each byte's value is
    // its place in the literal.
    for (int i = 1; i <= 42; ++i)
        literal += QStringLiteral("%1").arg(i, 2, 16, QLatin1Char('0'));
    EXPECT_TRUE(run(QStringLiteral("NMBLOCKREAD ") + literal));
    ASSERT_EQ(link.requests.size(), 4);
    EXPECT_EQ(link.requests[0].data, bytes({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}));
    EXPECT_EQ(link.requests[1].data, bytes({12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22}));
    EXPECT_EQ(link.requests[2].data, bytes({23, 24, 25, 26, 27, 28, 29, 30, 31, 32, 33}))
        << "entry 3's request ends with entry 4's first byte";
    // The fourth entry begins at byte 33, one before the third request's end, so that byte is sent
    // twice. The literal stops at 42, and the last place is filled with 0.
    EXPECT_EQ(link.requests[3].data, bytes({33, 34, 35, 36, 37, 38, 39, 40, 41, 42, 0}));
}

TEST_F(FuseLock, LockWriteValuesAndFailures)
{
    // The second entry has a 0 as its name but is not empty, which is what separates writes from
    // reads: a write passes over it, a read sends it.
    FuseImage::Image image{};
    put(image, FuseImage::LockEntryOffsets[0], bytes({1, 0, 0, 0x3C, 0, 0, 0, 0, 0xFF, 0x3C, 0}));
    put(image, FuseImage::LockEntryOffsets[1], bytes({0, 0, 0, 0, 5, 0, 0, 0, 0, 0, 0})); // skipped by writes
    put(image, FuseImage::LockEntryOffsets[2], bytes({3, 0, 0, 0x3C, 0, 0, 0, 0, 0x0F, 0x0C}));
    writeProject(QStringLiteral("lock.prj"), 1, image);

    // In a lock write the values follow the third '#', one fewer than in a fuse write. Here 0xC0
    // is for entry 1, the empty place for entry 2 and "bad" for entry 3.
    EXPECT_TRUE(run(QStringLiteral("NMBLOCKWRITE #lock.prj##0xC0,,bad")));
    EXPECT_EQ(message, QLatin1String("Written new Lock Bytes OK.."));
    ASSERT_EQ(link.requests.size(), 2);
    EXPECT_EQ(link.requests[0].data, bytes({1, 0, 0, 0xC0, 0, 0, 0, 0, 0xFF, 0xC0, 0}));
    // Fuse writes differ here: there, an unreadable value leaves the entry unsent.
    EXPECT_EQ(link.requests[1].data, bytes({3, 0, 0, 0x3C, 0, 0, 0, 0, 0x0F, 0x0C, 0}))
        << "an unreadable value sends the image's bytes";

    link.requests.clear();
    link.answers = {{true, 0, bytes({0x06, 1})}, kNak};
    EXPECT_FALSE(run(QStringLiteral("NMBLOCKWRITE #lock.prj")));
    // The number is the entry's place in the table, counted from 1, not the count of requests: the
    // second request was for entry 3. Fuse messages count from 0.
    EXPECT_EQ(message, QLatin1String("Failed to write Lock Bytes 3!"));

    // A read sends every entry that is not empty; its third is answered without the
    // acknowledge byte.
    link.requests.clear();
    link.answers = {{true, 0, bytes({0x06, 1})}, {true, 0, bytes({0x06, 2})}, kNak};
    EXPECT_FALSE(run(QStringLiteral("NMBLOCKREAD #lock.prj")));
    EXPECT_EQ(message, QLatin1String("Failed to read Lock Bytes 3!"));
    // This time the link itself fails, with an error code, and not the reply's first byte.
    link.answers = {{false, 25, {}}};
    EXPECT_FALSE(run(QStringLiteral("NMBLOCKREAD #lock.prj")));
    EXPECT_EQ(message, QLatin1String("Failed to read Lock Bytes 1!")) << "no time-out advice";
}

TEST_F(FuseLock, RepliesAreCollectedWithinTheDataBlock)
{
    FuseImage::Image image{};
    for (int i = 0; i < 3; ++i)
        put(image, FuseImage::fuseEntry(FuseImage::DefaultTable, i), fuseEntry(i + 1));
    writeProject(QStringLiteral("three.prj"), 1, image);
    // The replies carry two, one and no data bytes, packed one after another: the count is 3, the
    // number of bytes and not of entries that had data.
    link.answers = {{true, 0, bytes({0x06, 0xA1, 0xA2})}, {true, 0, bytes({0x06, 0xB1})}, {true, 0, bytes({0x06})}};
    EXPECT_TRUE(run(QStringLiteral("NMBFUSEREAD #three.prj")));
    EXPECT_EQ(state.FuseCount, 3);
    EXPECT_EQ(QByteArray(reinterpret_cast<const char *>(engine.DataBlock[Ch].data()), 4), bytes({0xA1, 0xA2, 0xB1, 0}));

    // A reply that would run past the data block fails its entry; what came before stays.
    link.answers = {{true, 0, bytes({0x06}) + QByteArray(1000, 'x')}, {true, 0, bytes({0x06}) + QByteArray(100, 'y')}};
    EXPECT_FALSE(run(QStringLiteral("NMBFUSEREAD #three.prj")));
    EXPECT_EQ(message, QLatin1String("Failed to read Fuse Bytes!"));
    // The first reply's 1000 bytes fit, but 100 more would not. The second reply is refused whole,
    // so the count stays at 1000 and not at some part of 1100.
    EXPECT_EQ(state.FuseCount, 1000);
    link.answers = {{true, 0, bytes({0x06}) + QByteArray(1000, 'x')}, {true, 0, bytes({0x06}) + QByteArray(100, 'y')}};
    EXPECT_FALSE(run(QStringLiteral("NMBFUSEWRITE #three.prj")));
    // Writes collect their replies under the same limit; byte 1 is the second entry, counted from
    // 0.
    EXPECT_EQ(message, QLatin1String("Failed to write Fuse Byte 1"));
}

TEST_F(FuseLock, ReadsWriteTheirOutputFile)
{
    FuseImage::Image image{};
    put(image, FuseImage::DefaultTable, fuseEntry(1));
    put(image, FuseImage::LockEntryOffsets[0], bytes({1, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0}));
    writeProject(QStringLiteral("out.prj"), 1, image);
    {
        // The inner scope closes the file before the command runs, so the 50 bytes are on disk by
        // then. They are more than the read writes, so any left over would show.
        QFile old(path(QStringLiteral("fuses.bin")));
        ASSERT_TRUE(old.open(QIODevice::WriteOnly));
        old.write(QByteArray(50, 'z'));
    }
    link.answers = {{true, 0, bytes({0x06, 0x62})}};
    // The existing fuses.bin is found although the line spells it Fuses.BIN, and it is written
    // instead of a second file beside it.
    EXPECT_TRUE(run(QStringLiteral("NMBFUSEREAD #out.prj#Fuses.BIN")));
    QFile fuses(path(QStringLiteral("fuses.bin")));
    ASSERT_TRUE(fuses.open(QIODevice::ReadOnly));
    EXPECT_EQ(fuses.readAll(), bytes({0x62, 0, 0, 0, 0, 0})) << "six bytes whatever the count, in place of the old";

    link.answers = {{true, 0, bytes({0x06, 0x3C})}};
    EXPECT_TRUE(run(QStringLiteral("NMBLOCKREAD #out.prj#locks.bin")));
    QFile locks(path(QStringLiteral("LOCKS.BIN")));
    ASSERT_TRUE(locks.open(QIODevice::ReadOnly)) << "a new file takes the name as the line has it";
    // A lock file has four bytes, one for each lock entry, padded with 0 as the fuse file is.
    EXPECT_EQ(locks.readAll(), bytes({0x3C, 0, 0, 0}));

    // An output file that cannot be written fails the read.
    ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("BLOCKED")));
    link.answers = {{true, 0, bytes({0x06, 0x3C})}};
    EXPECT_FALSE(run(QStringLiteral("NMBLOCKREAD #out.prj#blocked")));
    EXPECT_EQ(message, QStringLiteral("Failed to create file ") + path(QStringLiteral("BLOCKED")) + QStringLiteral("\nIs a directory"));

    // Nor may a read's file land outside the script folder.
    QTemporaryDir outside;
    ASSERT_TRUE(outside.isValid());
    // The path climbs out of the script folder with "..", so it would reach a real, writable
    // folder if it were followed.
    const QString escape = QDir(dir.path()).relativeFilePath(QDir(outside.path()).filePath(QStringLiteral("ESCAPE.BIN")));
    link.answers = {{true, 0, bytes({0x06, 0x3C})}};
    EXPECT_FALSE(run(QStringLiteral("NMBLOCKREAD #out.prj#") + escape));
    EXPECT_TRUE(message.startsWith(QLatin1String("Failed to create file "))) << message.toStdString();
    // The message alone would not prove that nothing was written, so the folder is looked at as
    // well.
    EXPECT_TRUE(QDir(outside.path()).isEmpty());
}

TEST_F(FuseLock, LiteralReadWhoseOutputFileExistsTakesItAsTheProject)
{
    FuseImage::Image image{};
    put(image, FuseImage::DefaultTable, fuseEntry(0x44));
    writeProject(QStringLiteral("both.prj"), 1, image);
    const QString literal = QStringLiteral("0100001100000000F010") + QString(100, QLatin1Char('0'));
    // After a literal, the name behind the first '#' stands where a project's name would. As the
    // file exists, its entry 0x44 is sent and not the literal's 0x01.
    EXPECT_TRUE(run(QStringLiteral("NMBFUSEREAD ") + literal + QStringLiteral(" #both.prj")));
    ASSERT_EQ(link.requests.size(), 1);
    EXPECT_EQ(int(link.requests[0].data[0]), 0x44);
}

TEST_F(FuseLock, UnreadableProjectFails)
{
    // The kernel refuses to read this file at offset 0, whoever the user is.
    ASSERT_TRUE(QFile::link(QStringLiteral("/proc/self/mem"), path(QStringLiteral("bad.prj"))));
    // The file is there but cannot be read, and all four commands must say so rather than carry on
    // with an empty image.
    for (const char *line : {"NMBFUSEREAD #bad.prj", "NMBFUSEWRITE #bad.prj", "NMBLOCKREAD #bad.prj",
                             "NMBLOCKWRITE #bad.prj"}) {
        EXPECT_FALSE(run(QLatin1String(line))) << line;
        EXPECT_EQ(message, QLatin1String("Failed to open bad.prj")) << line;
    }
    EXPECT_TRUE(link.requests.isEmpty());
}

TEST_F(FuseLock, FuseWriteRaisesTheTimeoutAndPutsItBack)
{
    FuseImage::Image image{};
    put(image, FuseImage::DefaultTable, fuseEntry(1));
    writeProject(QStringLiteral("t.prj"), 1, image);
    QList<int> seen;
    // Takes the place of the responder from SetUp and notes the time-out at the moment of each
    // request, the only time the raised value can be seen. Returning nullopt leaves the answer to
    // the queue.
    link.responder = [this, &seen](const FakeLink::Request &r) -> std::optional<FakeLink::Answer> {
        seen << link.timeout;
        link.requests.append(r);
        return std::nullopt;
    };
    // One accepted and one refused write, since the old time-out has to come back on both ways
    // out. The message checked after the loop is from the refused one.
    for (const FakeLink::Answer &answer : {FakeLink::Answer{true, 0, bytes({0x06, 1})}, kNak}) {
        link.timeout = 500;
        link.answers = {answer};
        run(QStringLiteral("NMBFUSEWRITE #t.prj"));
        // 1000 ms is a lower limit for the write: 500 is raised to it, while the 3000 further down
        // is left as it is.
        EXPECT_EQ(seen.takeLast(), 1000);
        EXPECT_EQ(link.timeout, 500);
    }
    EXPECT_EQ(message, QLatin1String("Failed to write Fuse Byte 0"));
    link.timeout = 3000;
    link.answers = {{true, 0, bytes({0x06, 1})}};
    EXPECT_TRUE(run(QStringLiteral("NMBFUSEWRITE #t.prj")));
    EXPECT_EQ(seen.takeLast(), 3000) << "a longer time-out stays";
}
