// The Programmer Settings, Communications and MUX Options tabs' rules without a window.

#include "dialogs/SetupCommsRules.h"
#include "dialogs/SetupProgrammersRules.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace R = ProgrammersRules;
namespace C = CommsRules;

TEST(ProgrammersRules, CellsAsStored)
{
    EXPECT_EQ(R::cutName(QString(25, QLatin1Char('n'))), QString(20, QLatin1Char('n')));
    EXPECT_EQ(R::cutName(QStringLiteral("Line A")), QStringLiteral("Line A"));
    // 19 letters and an emoji are 21 UTF-16 units but 20 characters, so a cut that counted units
    // would split the pair.
    const QString emojiLast = QString(19, QLatin1Char('n')) + QStringLiteral("\U0001F600");
    EXPECT_EQ(R::cutName(emojiLast), emojiLast) << "20 characters, the last a surrogate pair";
    // One more letter in front makes the emoji the 21st character; it goes as a whole and leaves
    // no half behind.
    EXPECT_EQ(R::cutName(QLatin1Char('n') + emojiLast), QString(20, QLatin1Char('n')));
    // A cell counts only if all of it is a number: "12x" is stored as 0, not as 12. A leading
    // blank does no harm.
    const struct
    {
        const char *cell;
        int stored;
    } addresses[] = {{"12", 12}, {"12x", 0}, {"", 0}, {" 7", 7}, {"x1", 0}};
    for (const auto &a : addresses)
        EXPECT_EQ(R::addressOf(QLatin1String(a.cell)), a.stored) << a.cell;
    EXPECT_EQ(R::toggledStatus(QStringLiteral("Enabled")), QStringLiteral("Disabled"));
    EXPECT_EQ(R::toggledStatus(QStringLiteral("Disabled")), QStringLiteral("Enabled"));
}

TEST(ProgrammersRules, KeysBelowZeroEditNothing)
{
    // Qt's own key numbers do not give this table: Key_Minus (0x2D) lies below Key_0 (0x30) yet is
    // expected false, and Key_Delete lies far above it yet is expected true. The expected values
    // agree with the Windows virtual key codes, where Delete is 0x2E and the minus key 0xBD.
    const struct
    {
        int key;
        bool below;
    } keys[] = {{Qt::Key_Backspace, true}, {Qt::Key_Delete, true},  {Qt::Key_Space, true}, {Qt::Key_Left, true},
                {Qt::Key_Return, true},    {Qt::Key_Shift, true},   {Qt::Key_Tab, true},   {Qt::Key_0, false},
                {Qt::Key_9, false},        {Qt::Key_A, false},      {Qt::Key_Minus, false}, {Qt::Key_F2, false},
                {Qt::Key_Period, false}};
    for (const auto &k : keys)
        EXPECT_EQ(R::keyBelowZero(k.key), k.below) << std::hex << k.key;
}

TEST(ProgrammersRules, ScriptFilesRefused)
{
    QTemporaryDir home;
    const QString plain = home.filePath(QStringLiteral("scripts"));
    const QString hashed = home.filePath(QStringLiteral("line#2"));
    const QString at = home.filePath(QStringLiteral("a@b"));
    for (const QString &folder : {plain, hashed, at}) {
        QDir().mkpath(folder);
        // Each folder gets all three files, so a refusal there cannot come from a missing file.
        // They stay empty: the rule is about the path, not the content.
        for (const char *name : {"/a.vsf", "/b.VSF", "/c.txt"}) {
            QFile f(folder + QLatin1String(name));
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        }
    }
    // An empty refusal means the file is accepted. The extension matches in either case, and '#'
    // or '@' in the folder is refused. The last case breaks two rules at once and fixes their
    // order: the file type is reported before the folder.
    const struct
    {
        QString file;
        QString refusal;
    } cases[] = {
        {plain + QStringLiteral("/a.vsf"), {}},
        {plain + QStringLiteral("/b.VSF"), {}},
        {plain + QStringLiteral("/c.txt"), R::InvalidFileTypeText},
        {plain + QStringLiteral("/missing.VSF"), R::MissingFileText},
        {hashed + QStringLiteral("/a.vsf"), R::BadFolderText},
        {at + QStringLiteral("/b.VSF"), R::BadFolderText},
        {hashed + QStringLiteral("/c.txt"), R::InvalidFileTypeText},
    };
    for (const auto &c : cases)
        EXPECT_EQ(R::scriptRefusal(c.file), c.refusal) << c.file.toStdString();
}

TEST(CommsRules, FastRatesFollowTheChannelCount)
{
    // Only a single channel is offered 230400; with two the list starts at 115200.
    EXPECT_EQ(C::fastBaudRates(1), QStringList({"230400", "115200", "76800", "57600", "38400"}));
    EXPECT_EQ(C::fastBaudRates(2), QStringList({"115200", "76800", "57600", "38400"}));
    EXPECT_EQ(C::baudOf(QStringLiteral("57600")), 57600);
    // Text that is no number falls back to 38400, the slowest rate of both lists.
    EXPECT_EQ(C::baudOf(QStringLiteral("fast")), 38400);
}

TEST(CommsRules, TestReport)
{
    C::TestFacts f;
    f.port = 3;
    f.baud = 115200;
    f.address = 4;
    f.serial = 4660;
    f.description = QStringLiteral("Wren-MUX");
    f.multiplexer = true;
    f.muxCount = 4;
    // The report drops the word "Version" and prints just "5.33N".
    f.version = QStringLiteral("Version 5.33N");
    f.stateText = QStringLiteral("Idle");
    EXPECT_EQ(C::testReport(f), "Operation:\tTest communications with attached programmer\nResult:\t\tPass\n\n"
                                "Com Port:\tCOM3\nBaud Rate:\t115200\nAddress\t\t4\nSerial Number:\t4660\n"
                                "Type:\t\tWren-MUX\nMUX Channels:\t4\nFirmware:\t5.33N\n\n"
                                "Current Status is 'Idle'.");
    // Each change takes out or replaces one part: no serial removes its line, a unit that is no
    // multiplexer loses the channel line although muxCount is still 4, and a system error takes
    // the place of the status sentence although stateText is still "Idle".
    f.serial.reset();
    f.multiplexer = false;
    f.systemError = QStringLiteral("Target voltage too low");
    EXPECT_EQ(C::testReport(f), "Operation:\tTest communications with attached programmer\nResult:\t\tPass\n\n"
                                "Com Port:\tCOM3\nBaud Rate:\t115200\nAddress\t\t4\n"
                                "Type:\t\tWren-MUX\nFirmware:\t5.33N\n\n"
                                "However there is currently a system error:\nTarget voltage too low.");
}

TEST(CommsRules, MultiplexerRows)
{
    // Stands in for the stored channel states; it is asked by index from 0, so the first, third,
    // fifth and seventh cells start with E.
    const auto evenOn = [](int j) { return j % 2 == 0; };
    // A row has eight cells, with dashes past the last channel. The count is appended to the type
    // only for a multiplexer with channels: "Wren" with 4 stays "Wren". Three channels are shown
    // but give 0 editable ones.
    const struct
    {
        QString typeText;
        int muxCount;
        QString type;
        QString cells;
        int editable;
    } rows[] = {
        {C::NoProgrammer, 0, C::NoProgrammer, "--------", 0},
        {QStringLiteral("Wren-MUX"), 4, QStringLiteral("Wren-MUX4"), "EDED----", 4},
        {QStringLiteral("Wren-MUX"), 3, QStringLiteral("Wren-MUX3"), "EDE-----", 0},
        {QStringLiteral("Wren-MUX"), 8, QStringLiteral("Wren-MUX8"), "EDEDEDED", 8},
        {QStringLiteral("Wren-MUX"), 0, QStringLiteral("Wren-MUX"), "--------", 0},
        {QStringLiteral("Wren"), 4, QStringLiteral("Wren"), "--------", 0},
    };
    for (const auto &r : rows) {
        SCOPED_TRACE(r.type.toStdString());
        const C::MuxRow row = C::muxRow(r.typeText, r.muxCount, evenOn);
        EXPECT_EQ(row.type, r.type);
        QString cells;
        // The first letter of each cell is enough to tell the states apart and keeps the expected
        // row one short string.
        for (const QString &cell : row.cells)
            cells += cell.left(1);
        EXPECT_EQ(cells, r.cells);
        // The editable count is worked out from the type text muxRow built, so the number at its
        // end must stay in the form this function reads.
        EXPECT_EQ(C::editableMuxChannels(row.type), r.editable);
    }
    EXPECT_EQ(C::editableMuxChannels(QStringLiteral("Wren-MUX2")), 2);
}
