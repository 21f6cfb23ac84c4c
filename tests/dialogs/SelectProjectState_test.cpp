// The project picker's rows and rules without a window.

#include "dialogs/SelectProjectState.h"

#include "ProjectPickerFixture.h"
#include "common/QtPrinters.h"
#include "common/ScriptedPrompts.h"
#include "platform/KWMessageDlg.h"
#include "formats/BPCReader.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

using picker::PickerCollection;
using State = SelectProjectState;

// Checks the picker's row texts, pictures, colours, preselection, OK decision and returned choice
// as plain values. SetUp loads the three-project collection into State, and the tests on this
// fixture then address it by row number: 0 is BETA, 1 is ALPHA_1 and 2 is GAMMA. ALPHA_1 is the
// chained project, so the colour and OK cases centre on row 1. The later tests call State's static
// functions directly, or load a damaged or absent collection into a State of their own.
class PickerRows : public PickerCollection
{
protected:
    void SetUp() override
    {
        // The base part goes first because collectionFile is read straight after it.
        PickerCollection::SetUp();
        state.GetProjects(collectionFile);
        // A fatal failure in SetUp makes GoogleTest skip the test body, so the tests can index
        // rows 0 to 2 without checking the size again.
        ASSERT_EQ(state.rows().size(), 3u);
    }

    State state;
};

TEST_F(PickerRows, EveryColumnOfEveryProject)
{
    // Whole lists are compared, so a moved or added column fails here too. Column 0 is the
    // zero-based row number and column 15 is the folder joined with the file name.
    const QStringList beta = {
        "0", "BETA", "1.0.0.7", "Not known", "", "SPI (MOSI, MISO,SCK,CS)", "0x1E950F", "N/A",
        "Standalone - Target Run", "Yes", "1.0", "N/A", "7", "Beta board", "Ann", projectFolder() + "BETA.BRIX", "No", "Yes"};
    const QStringList alpha = {
        "1", "ALPHA_1", "2.10.255.0", "14/03/2024 at 09:05", "ATmega2560", "JTAG (Atmel)", "0x1E9702", "0x8970203F",
        "Corvane - End in programming Mode", "No", "1234567890", "4.12", "7", "Alpha board", "Bob Smith",
        projectFolder() + "ALPHA.BRIX", "Yes", "No"};
    // GAMMA holds the fallbacks: a numbered "Type 99", an empty project type in column 8, and an
    // empty device name although its companion file exists.
    const QStringList gamma = {
        "2", "GAMMA", "0.0.0.1", "14/03/2024 at 12:00", "", "Type 99", "0x42", "N/A", "", "No", "", "1.0", "9", "Gamma", "",
        projectFolder() + "GAMMA.BRIX", "No", "No"};
    EXPECT_EQ(state.rows()[0].texts, beta);
    EXPECT_EQ(state.rows()[1].texts, alpha);
    EXPECT_EQ(state.rows()[2].texts, gamma);
    // Chained beats a companion file; a companion without the key still counts as present.
    EXPECT_EQ(state.rows()[0].picture, State::picNoCompanion);
    EXPECT_EQ(state.rows()[1].picture, State::picChained);
    EXPECT_EQ(state.rows()[2].picture, State::picCompanion);
}

// Row 2 is red without being chained itself, because it follows row 1. Red text survives selection
// but the grey of an odd row does not: row 1 goes from 240,240,240 to no background once selected.
TEST_F(PickerRows, ChainedRowAndItsSuccessorAreRedOddRowsGreyUnlessSelected)
{
    struct Case
    {
        int row;
        bool selected;
        QColor text;
        // An invalid QColor() means the row asks for no background of its own.
        QColor background;
    } cases[] = {
        {0, false, Qt::black, QColor()},
        {1, false, Qt::red, QColor(240, 240, 240)},
        {1, true, Qt::red, QColor()},
        {2, false, Qt::red, QColor()},
    };
    for (const Case &c : cases) {
        const State::Look look = state.look(c.row, c.selected);
        EXPECT_EQ(look.text, c.text) << "row " << c.row;
        EXPECT_EQ(look.background, c.background) << "row " << c.row << " selected " << c.selected;
    }
}

// "ALPHA_2" is cut to "ALPHA" and so finds "ALPHA_1" in row 1. The part before the underscore must
// match in full, so "BET" does not find BETA. No match and an empty id both give -1.
TEST_F(PickerRows, PreselectionComparesTheIdUpToItsUnderscoreWithCase)
{
    const struct
    {
        const char *id;
        int row;
    } cases[] = {
        {"ALPHA_2", 1}, {"ALPHA", 1}, {"alpha", -1}, {"GAMMA_7", 2}, {"BETA", 0}, {"BET", -1}, {"", -1},
    };
    for (const auto &c : cases)
        EXPECT_EQ(state.SelectProject(QString::fromLatin1(c.id)), c.row) << c.id;
}

// A row outside the list, -1 or 3 here, gives Nothing even when the type check is skipped. Row 1
// is refused in target-run mode because its type is not Target Run; row 0 passes because its type
// is.
TEST_F(PickerRows, OkAcceptsRefusesOrDoesNothing)
{
    using A = State::OkAction;
    const struct
    {
        int row;
        bool targetRunOnly;
        bool skipTypeCheck;
        A action;
    } cases[] = {
        {-1, false, false, A::Nothing},  {-1, false, true, A::Nothing},   {1, false, false, A::Accept},
        {1, true, false, A::WrongType}, {1, true, true, A::Accept},       {0, true, false, A::Accept},
        {3, false, false, A::Nothing},
    };
    for (const auto &c : cases)
        EXPECT_EQ(state.okAction(c.row, c.targetRunOnly, c.skipTypeCheck), c.action)
            << "row " << c.row << " targetRunOnly " << c.targetRunOnly << " skip " << c.skipTypeCheck;
}

// The folder comes back with its trailing separator, and the signature as the number behind the
// hex text of column 6.
TEST_F(PickerRows, ChoiceGivesIdFolderModeAndSignature)
{
    const State::Choice alpha = state.choice(1);
    EXPECT_EQ(alpha.uniqueId, QStringLiteral("ALPHA_1"));
    EXPECT_EQ(alpha.folder, projectFolder());
    EXPECT_TRUE(alpha.endsInProgrammingMode);
    EXPECT_EQ(alpha.signature, 0x1E9702);
    const State::Choice gamma = state.choice(2);
    EXPECT_FALSE(gamma.endsInProgrammingMode);
    EXPECT_EQ(gamma.signature, 0x42);
}

// Bit 0x0400 of flags1 decides for Target Run even beside other bits: 0x2C00 also has 0x2000 and
// 0x0800 set, and flags0 has 0x8000, yet the result is the same as for 0x4400. Combinations that
// fit no row, such as 0x0800 alone, give an empty text.
TEST(PickerProjectType, FirstMatchingRowOfTheFlagTable)
{
    const struct
    {
        std::uint16_t flags0, flags1;
        const char *text;
    } cases[] = {
        {0x0000, 0x0000, "Standalone - Keypad Control"},
        {0x8000, 0x0000, "Corvane - End in programming Mode"},
        {0x8000, 0x2C00, "Standalone - Target Run"},
        {0x0000, 0x4400, "Standalone - Target Run"},
        {0x0000, 0x2800, "Standalone - Remote TTL Port I/O Control"},
        {0x0000, 0x2000, "Standalone - Autostart (Target Connect/Disconnect)"},
        {0x0000, 0x0800, ""},
        {0x8000, 0x2000, ""},
        {0x7FFF, 0x43FF, "Standalone - Keypad Control"}, // bits the table does not look at
    };
    for (const auto &c : cases)
        EXPECT_EQ(State::projectType(c.flags0, c.flags1), QString::fromLatin1(c.text))
            << std::hex << c.flags0 << ' ' << c.flags1;
}

// Day counts start at 30/12/1899, so 45365.25 is 14/03/2024 plus a quarter day, 06:00. The
// fraction counts forward even for negative values: -1.25 is day -1 at 06:00. A whole part of zero
// reads as not known, while NaN, infinity and 1e12 give an empty text.
TEST(PickerBuildDate, BothEncodingsUnknownAndUnshowable)
{
    const QLocale saved;
    // The default locale is process-wide, so it is fixed for the expected texts and put back at
    // the end for later tests.
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedKingdom));
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const struct
    {
        QByteArray date;
        const char *text;
    } cases[] = {
        {picker::stamped(31, 12, 1999, 23, 59, 59), "31/12/1999 at 23:59"},
        {picker::stamped(31, 2, 2020, 10, 0, 0), "Not known"}, // no such day: date 0
        {picker::stamped(1, 1, 2020, 24, 0, 0), "Not known"},
        {picker::dayCount(45365.25), "14/03/2024 at 06:00"},
        {picker::dayCount(0.75), "Not known"},
        {picker::dayCount(-0.5), "Not known"},
        {picker::dayCount(-1.25), "29/12/1899 at 06:00"},
        {picker::dayCount(nan), ""},
        {picker::dayCount(std::numeric_limits<double>::infinity()), ""},
        {picker::dayCount(1e12), ""},
    };
    for (const auto &c : cases) {
        // The date sits in the 8 bytes from offset 131; the rest of the header stays zero.
        QByteArray header(249, '\0');
        header.replace(131, 8, c.date);
        EXPECT_EQ(State::buildDateText(header), QString::fromLatin1(c.text)) << c.date.toHex().toStdString();
    }
    QLocale::setDefault(saved);
}

// GAMMA has a companion without the key and NONE has no companion. Both give the same empty name
// as an empty path, so callers cannot tell these cases apart.
TEST_F(PickerCollection, DeviceNameOnlyFromAnExistingCompanionWithTheKey)
{
    EXPECT_EQ(State::GetDeviceName(dir.filePath(QStringLiteral("ALPHA.BRIX"))), QStringLiteral("ATmega2560"));
    EXPECT_EQ(State::GetDeviceName(dir.filePath(QStringLiteral("GAMMA.BRIX"))), QString());
    EXPECT_EQ(State::GetDeviceName(dir.filePath(QStringLiteral("NONE.BRIX"))), QString());
    EXPECT_EQ(State::GetDeviceName(QString()), QString());
}

TEST_F(PickerCollection, BrokenCollectionShowsItsLoaderBoxAndGivesNoRows)
{
    QByteArray bytes;
    {
        // The inner scope closes the file before the same path is written again.
        QFile f(collectionFile);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        bytes = f.readAll();
    }
    // One flipped bit inside the first project is enough to have the whole collection rejected,
    // not just that project.
    bytes[TBPCReader::FirstProjectOffset + 300] = char(bytes[TBPCReader::FirstProjectOffset + 300] ^ 0x01);
    ASSERT_TRUE(write(collectionFile, bytes));
    ScriptedPrompts boxes;
    boxes.answerMessage(mrOk, QStringLiteral("the Config Image is invalid"));
    State state;
    state.GetProjects(collectionFile);
    EXPECT_TRUE(state.rows().empty());
    // With no rows, row 0 is out of range, and skipping the type check does not change that.
    EXPECT_EQ(state.okAction(0, false, true), State::OkAction::Nothing);
}

TEST_F(PickerCollection, MissingCollectionIsEmptyWithoutABox)
{
    ScriptedPrompts boxes; // fails the test on any box
    State state;
    state.GetProjects(dir.filePath(QStringLiteral("None.BPC")));
    EXPECT_TRUE(state.rows().empty());
}

} // namespace
