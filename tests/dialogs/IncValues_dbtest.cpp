// The incremental repository dialog offscreen on the registry store and on the Repository
// table (SQLite and PostgreSQL): its buttons, adding and editing through the source
// editor, removing with the supervisor password, the export files, and that what it saves
// is what the run time hands out.

#include "dialogs/IncValues.h"

#include "common/QtPrinters.h"
#include "common/ScopedConfigHome.h"
#include "common/ScriptedPrompts.h"
#include "common/TestEngine.h"
#include "dialogs/PasswordStore.h"
#include "engine/PellState.h"
#include "engine/RecordOps.h"
#include "jobs/IncrementalSources.h"
#include "jobs/IncrementalStores.h"
#include "platform/AtomicFile.h"
#include "platform/Registry.h"
#include "platform/Secrets.h"
#include "records/DbFixture.h"
#include "records/RecordStore.h"
#include "jobs/Jobs.h"

#include <QApplication>
#include <QCheckBox>
#include <QFile>
#include <QPushButton>
#include <QRadioButton>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include <limits>
#include <memory>

namespace {

using dbtest::Engine;

// The mix of lower case and a space matters: the password test tries the same text in capitals and
// expects a refusal.
const QString kSupervisor = QStringLiteral("line-lead 7");

// One source as a store keeps it, in the store's own texts.
struct Source
{
    // The members are filled in by position, so description and current have to stay first.
    // {"Alpha", "10"} is a complete source, and the rest take the defaults below.
    const char *description;
    // Numbers are kept as text because a store may hold 0xFF as well as 255, and the dialog has to
    // read both.
    const char *current = "1";
    const char *increment = "1";
    const char *min = "0";
    const char *max = "1000";
    const char *format = "%u";
    bool onSuccess = false;
};

enum class Store { Registry, SQLite, PostgreSQL };

// The names become part of the test names, where GoogleTest accepts only letters, digits and
// underscores.
const char *storeName(Store s)
{
    return s == Store::Registry ? "Registry" : s == Store::SQLite ? "SQLite" : "PostgreSQL";
}

// A station's two stores (a private registry and a throw-away database), its supervisor
// password, and the dialog on one of them.
class RepositoryRig
{
protected:
    // Prepares the database, the connection and the supervisor password. It has to run before
    // define and dialog, which use all of this. An ASSERT failing here returns from open only, not
    // from the test.
    void open(Engine engine, bool useRegistry)
    {
        m_useRegistry = useRegistry;
        // The database is made for the registry runs too, since the dialog takes a data module
        // whichever store it shows.
        scratch = std::make_unique<dbtest::ScratchDatabase>(engine);
        ASSERT_TRUE(scratch->ok()) << scratch->error().toStdString();
        dm.SetConnectionString(scratch->connectionString());
        ASSERT_TRUE(dm.Open());
        // Only the hash of the password is stored; the tests give the dialog the plain text.
        RegIniFile passwords(PasswordStore::KeyPath);
        ASSERT_TRUE(passwords.WriteString(QString(), PasswordStore::defaultName(PasswordStore::Role::Supervisor),
                                          Secrets::hashPassword(kSupervisor)));
    }

    // Writes the sources straight into the store in use, past the dialog, so loading is tested on
    // data the dialog did not write. Numbering starts at INC1 on each call, so a second call for
    // the same store would meet the numbers of the first.
    void define(const QList<Source> &sources)
    {
        for (int i = 0; i < sources.size(); ++i) {
            const Source &s = sources[i];
            const QString name = QStringLiteral("INC%1").arg(i + 1);
            if (m_useRegistry) {
                RegIniFile store(IncrementalRegistryKey);
                store.WriteString(name, QStringLiteral("Description"), QString::fromUtf8(s.description));
                store.WriteString(name, QStringLiteral("Current Value"), QLatin1String(s.current));
                store.WriteString(name, QStringLiteral("Increment"), QLatin1String(s.increment));
                store.WriteString(name, QStringLiteral("Min"), QLatin1String(s.min));
                store.WriteString(name, QStringLiteral("Max"), QLatin1String(s.max));
                store.WriteString(name, QStringLiteral("Format"), QLatin1String(s.format));
                store.WriteBool(name, QStringLiteral("Increment On Success"), s.onSuccess);
                // Count has a section of its own and decides how many sources are listed; a
                // section numbered beyond it is not shown. It is rewritten for each source and
                // ends up as the number of sources defined.
                store.WriteInteger(QStringLiteral("Incrementals"), QStringLiteral("Count"), i + 1);
            } else {
                // The table identifies a source by its bare number, where the registry names the
                // section INC1.
                QSqlQuery q(dm.Database());
                ASSERT_TRUE(q.prepare(QStringLiteral("INSERT INTO Repository (IncNumber, Description, CurrentValue, "
                                                     "Increment, Min, Max, Format, IncrementOnSuccess) VALUES "
                                                     "(?, ?, ?, ?, ?, ?, ?, ?)")));
                // The values have to follow the order of the columns in the INSERT, as the
                // placeholders are filled by position.
                for (const QVariant &v : QVariantList{i + 1, QString::fromUtf8(s.description), QLatin1String(s.current),
                                                      QLatin1String(s.increment), QLatin1String(s.min),
                                                      QLatin1String(s.max), QLatin1String(s.format), s.onSuccess})
                    q.addBindValue(v);
                ASSERT_TRUE(q.exec()) << q.lastError().text().toStdString();
            }
        }
    }

    // A source as the run time reads it from the store the dialog works on.
    std::optional<IncrementalSource> stored(const QString &name)
    {
        IncrementalSource source;
        QString error;
        RegIniFile registry(IncrementalRegistryKey);
        RecordSql sql(dm);
        RegistrySourceStore registryStore(registry);
        DatabaseSourceStore databaseStore(sql);
        // The cast to the common base gives both branches of the choice one type. Both stores are
        // built each time, but only the chosen one is read.
        SourceStore &store = m_useRegistry ? static_cast<SourceStore &>(registryStore) : databaseStore;
        // A source that does not exist and one that cannot be read both come back as no value; the
        // error text is dropped.
        if (store.read(name, source, error) != SourceStore::Read::Found)
            return std::nullopt;
        return source;
    }
    QStringList storedDescriptions(int upTo)
    {
        QStringList out;
        for (int i = 1; i <= upTo; ++i) {
            const std::optional<IncrementalSource> s = stored(QStringLiteral("INC%1").arg(i));
            out << (s ? s->Description : QStringLiteral("<none>"));
        }
        return out;
    }

    // The dialog, shown (which loads the list), with its editor and password dialog
    // answered by the test.
    TfIncValues &dialog(bool canSwitch = false)
    {
        // Replaces the dialog of an earlier call, so a reference returned before is no longer
        // valid.
        m_dialog = std::make_unique<TfIncValues>(dm);
        // The store has to be chosen before show, because showing the dialog loads the list from
        // it.
        m_dialog->SetStore(m_useRegistry, canSwitch);
        // Takes the place of the modal editor. A copy of the source is kept before the answer
        // changes it, so a test can check what the dialog offered. Returning true stands for OK
        // and false for Cancel.
        m_dialog->State().runEditor = [this](IncEditState &source) {
            editorOpened.append(source);
            if (!editorAnswer)
                return false;
            editorAnswer(source);
            return true;
        };
        // Counts each question, including one that is then cancelled, so a test can tell whether
        // the dialog got as far as asking.
        m_dialog->State().askPassword = [this] {
            passwordsAsked++;
            return password;
        };
        m_dialog->show();
        return *m_dialog;
    }

    QStringList captions() const
    {
        QStringList out;
        for (int i = 0; i < m_dialog->lvRepository->topLevelItemCount(); ++i)
            out << m_dialog->lvRepository->topLevelItem(i)->text(TfIncValues::colNumber);
        return out;
    }
    QStringList column(int c) const
    {
        QStringList out;
        for (int i = 0; i < m_dialog->lvRepository->topLevelItemCount(); ++i)
            out << m_dialog->lvRepository->topLevelItem(i)->text(c);
        return out;
    }
    // Making a row current in the tree also selects it, and the dialog's buttons go by the
    // selection.
    void select(int row)
    {
        m_dialog->lvRepository->setCurrentItem(m_dialog->lvRepository->topLevelItem(row));
    }
    void click(QAbstractButton *button)
    {
        // Qt drops a click on a disabled button without a word. Checking first makes the test fail
        // here, with the button's name, and not later for want of an effect.
        ASSERT_TRUE(button->isEnabled()) << button->text().toStdString();
        QTest::mouseClick(button, Qt::LeftButton);
    }

    // Members are destroyed in reverse order, so the database outlives the data module connected
    // to it.
    std::unique_ptr<dbtest::ScratchDatabase> scratch;
    Tdm dm;
    ScopedConfigHome home;
    ScriptedPrompts prompts;
    QTemporaryDir folder;
    // Declared after dm, whose reference it was given, so the dialog goes first.
    std::unique_ptr<TfIncValues> m_dialog;
    // Tells define, stored and dialog which store to work on. A test can flip it to fill both
    // stores one after the other.
    bool m_useRegistry = true;
    // What the editor was opened with, and how the test fills it in (none: Cancel).
    QList<IncEditState> editorOpened;
    // Looked up when the editor opens, so a test can change it between two clicks on the same
    // dialog.
    std::function<void(IncEditState &)> editorAnswer;
    // The right password by default. No value means the password dialog was cancelled, which
    // differs from an empty text: that one is checked and refused.
    std::optional<QString> password = kSupervisor;
    int passwordsAsked = 0;
};

// An engine drawing from the store under test, as a running station's channel 0 does.
struct DrawingEngine
{
    DrawingEngine(Tdm &dm, bool fromRegistry)
    {
        // The engine is given the address of a member, so a DrawingEngine has to stay where it was
        // built: in a copy the engine would still point at the first object's frame.
        engine.ChannelFrames[0] = &frame;
        engine.NoDialogs = true;
        engine.records().AttachDataModule(&dm);
        // Has to match the store under test; otherwise the engine would draw from the other one
        // and the dialog's changes would not reach it.
        engine.IncrementalFromRegistry = fromRegistry;
    }
    // Draws one value as a running station would. On success the description and the formatted
    // value are filled in and the store has moved on by one increment.
    bool take(const QString &name, QString &description, QString &value, QString &message)
    {
        return Jobs::of(engine).sources.GetIncrementalData(0, true, false, name, description, value,
                                                                       message);
    }

    TestEngine engine;
    PellState frame;
};

// Runs each of its tests once per store. The registry run has a SQLite database behind it, because
// open prepares both stores in any case.
class RepositoryDialog : public RepositoryRig, public ::testing::TestWithParam<Store>
{
protected:
    void SetUp() override
    {
        const Engine engine = GetParam() == Store::PostgreSQL ? Engine::PostgreSQL : Engine::SQLite;
        // Comes before open, which asserts that a database of this engine can be made.
        DBTEST_REQUIRE_ENGINE(engine);
        open(engine, GetParam() == Store::Registry);
    }
};

// The descriptions and values all differ, so after a renumbering the list shows which source went
// where.
const QList<Source> kFour = {{"Alpha", "10"}, {"Bravo", "20"}, {"Charlie", "30"}, {"Delta", "40"}};

TEST_P(RepositoryDialog, OpensAsAViewer)
{
    define({{"Serial", "5"}, {"MAC", "0xFF", "1", "0", "255"}});
    TfIncValues &d = dialog();
    EXPECT_EQ(d.windowTitle(), QStringLiteral("Incremental Repository"));
    EXPECT_EQ(captions(), (QStringList{"INC1", "INC2"}));
    EXPECT_EQ(d.rbRegistry->isChecked(), GetParam() == Store::Registry);
    EXPECT_FALSE(d.rbRegistry->isEnabled());
    EXPECT_FALSE(d.cbCanModify->isChecked());
    for (QPushButton *b : {d.btnAdd, d.btnImport, d.btnRemove, d.btnDeleteAll})
        EXPECT_FALSE(b->isEnabled()) << b->text().toStdString();
    EXPECT_TRUE(d.btnExport->isEnabled());
    // Without "Can Modify" this button stays usable and only changes its caption, because looking
    // at a source is allowed.
    ASSERT_TRUE(d.btnEdit->isEnabled());
    EXPECT_EQ(d.btnEdit->text(), QStringLiteral("&View..."));

    // Viewing opens the selected source read-only; a double click does the same.
    select(1);
    // A row is selected, so it is the missing "Can Modify" that keeps Remove off. At the end of
    // the test it is the other way round: both are needed.
    EXPECT_FALSE(d.btnRemove->isEnabled());
    click(d.btnEdit);
    ASSERT_EQ(editorOpened.size(), 1);
    const IncEditState &viewed = editorOpened.first();
    EXPECT_TRUE(viewed.ReadOnly());
    EXPECT_EQ(viewed.IncNumber(), QStringLiteral("INC2"));
    EXPECT_EQ(viewed.Description(), QStringLiteral("MAC"));
    // Stored as 0xFF and handed over in the padding of the property. The 255 in Max was stored in
    // decimal.
    EXPECT_EQ(viewed.CurrentValue(), QStringLiteral("0x00FF"));
    EXPECT_EQ(viewed.MaxValue(), 255u);
    const QRect first = d.lvRepository->visualItemRect(d.lvRepository->topLevelItem(0));
    ASSERT_TRUE(first.isValid());
    // A real double click: a click, then the double-click event on the same row.
    QTest::mouseClick(d.lvRepository->viewport(), Qt::LeftButton, {}, first.center());
    QTest::mouseDClick(d.lvRepository->viewport(), Qt::LeftButton, {}, first.center());
    EXPECT_EQ(editorOpened.size(), 1) << "the editor opens once the double click has returned";
    // The opening waits in the event queue, so it happens only when events are processed.
    QApplication::processEvents();
    ASSERT_EQ(editorOpened.size(), 2);
    EXPECT_EQ(editorOpened.last().IncNumber(), QStringLiteral("INC1"));

    // "Can Modify" opens the rest.
    d.cbCanModify->setChecked(true);
    EXPECT_EQ(d.btnEdit->text(), QStringLiteral("&Edit..."));
    for (QPushButton *b : {d.btnAdd, d.btnImport, d.btnRemove, d.btnDeleteAll, d.btnExport})
        EXPECT_TRUE(b->isEnabled()) << b->text().toStdString();
    d.lvRepository->clearSelection();
    EXPECT_FALSE(d.btnRemove->isEnabled());
}

TEST_P(RepositoryDialog, RemovingInc2OfFourRenumbersTheRest)
{
    define(kFour);
    TfIncValues &d = dialog();
    d.cbCanModify->setChecked(true);
    select(1);
    // Queued before the click, since the click runs the whole deletion, questions included, before
    // it returns.
    prompts.answerMessage(OperatorPrompts::ResultYes, QStringLiteral("Are you sure you want to delete INC2?"));
    click(d.btnRemove);
    EXPECT_EQ(passwordsAsked, 1);
    // A source's number is its place in the list: with Bravo gone, Charlie moves from INC3 to INC2
    // and Delta from INC4 to INC3.
    EXPECT_EQ(captions(), (QStringList{"INC1", "INC2", "INC3"}));
    EXPECT_EQ(column(TfIncValues::colDescription), (QStringList{"Alpha", "Charlie", "Delta"}));
    EXPECT_EQ(storedDescriptions(3), (QStringList{"Alpha", "Charlie", "Delta"}));
    if (GetParam() == Store::Registry) {
        // Beyond the new Count, the old section stays (a script naming INC4 still finds it).
        EXPECT_EQ(RegIniFile(IncrementalRegistryKey).ReadInteger(QStringLiteral("Incrementals"), QStringLiteral("Count"), 0), 3);
        // Delta is then in the registry twice, as the counted INC3 and as the leftover INC4.
        EXPECT_EQ(stored(QStringLiteral("INC4"))->Description, QStringLiteral("Delta"));
    } else {
        // The table holds only the sources in the list, so nothing is left under the old number.
        EXPECT_FALSE(stored(QStringLiteral("INC4")));
    }
    EXPECT_FALSE(d.btnRemove->isEnabled()) << "nothing is selected afterwards";
}

TEST_P(RepositoryDialog, NothingIsDeletedWithoutTheSupervisorPassword)
{
    define(kFour);
    TfIncValues &d = dialog();
    d.cbCanModify->setChecked(true);
    select(2);

    // No: no password is asked for.
    prompts.answerMessage(OperatorPrompts::ResultNo, QStringLiteral("delete INC3?"));
    click(d.btnRemove);
    EXPECT_EQ(passwordsAsked, 0);

    // The operator's password, a wrong case, or nothing typed: refused with the message.
    RegIniFile(PasswordStore::KeyPath)
        .WriteString(QString(), PasswordStore::defaultName(PasswordStore::Role::Operator),
                     Secrets::hashPassword(QStringLiteral("operator")));
    // The first text is a valid password, but for another role. The second is the right one in
    // capitals. The third is OK pressed with nothing typed, which counts as a wrong password and
    // not as a cancel.
    for (const QString &wrong : {QStringLiteral("operator"), kSupervisor.toUpper(), QString()}) {
        password = wrong;
        // Two prompts follow each other within one click: the question, then the error once the
        // password has been refused.
        prompts.answerMessage(OperatorPrompts::ResultYes, QStringLiteral("delete INC3?"))
            .answerMessage(OperatorPrompts::ResultOk, QStringLiteral("Invalid Password!!\nPlease try again."));
        click(d.btnRemove);
        EXPECT_EQ(prompts.asked().last().type, OperatorPrompts::MessageType::Error);
    }
    // Cancelled: no message.
    password.reset();
    prompts.answerMessage(OperatorPrompts::ResultYes, QStringLiteral("delete INC3?"));
    click(d.btnRemove);

    // Delete All goes through the same check. A value has to be set again here, as the reset above
    // would make this a cancel.
    password = QStringLiteral("wrong");
    prompts.answerMessage(OperatorPrompts::ResultYes, QStringLiteral("Action: Delete all entries"))
        .answerMessage(OperatorPrompts::ResultOk, QStringLiteral("Invalid Password!!"));
    click(d.btnDeleteAll);

    // Three wrong texts, one cancel and one wrong text for Delete All make five; the answer No
    // added none.
    EXPECT_EQ(passwordsAsked, 5);
    EXPECT_EQ(captions(), (QStringList{"INC1", "INC2", "INC3", "INC4"}));
    EXPECT_EQ(storedDescriptions(4), (QStringList{"Alpha", "Bravo", "Charlie", "Delta"}));
}

TEST_P(RepositoryDialog, DeleteAllEmptiesTheStore)
{
    define(kFour);
    RegIniFile registry(IncrementalRegistryKey);
    // The location and the view are kept under the same registry key as the sources. That is why
    // emptying the registry store takes them along, while emptying the table leaves them.
    registry.WriteBool(QStringLiteral("Location"), QStringLiteral("Registry"), GetParam() == Store::Registry);
    registry.WriteBool(QStringLiteral("View"), QStringLiteral("Hex"), true);
    TfIncValues &d = dialog();
    EXPECT_TRUE(d.cbViewHex->isChecked()) << "[View] Hex at opening";
    d.cbCanModify->setChecked(true);
    // Given in full, so a change to any part of the warning shows up here. Other tests name only a
    // piece of the message.
    prompts.answerMessage(OperatorPrompts::ResultYes,
                          QStringLiteral("Action: Delete all entries in the Incremental Repository\n\nWarning!\n"
                                         "If you select this option, then all entries in the Incremental Repository "
                                         "will be permanently deleted.\nThere is no method to recover this "
                                         "information after it has been deleted.\nPlease backup the Corvane "
                                         "database and the Incremental Repository before deleting all entries.\n\n"
                                         "Are you sure you want to delete all entries from the Incremental "
                                         "Repository?"));
    click(d.btnDeleteAll);
    EXPECT_EQ(d.lvRepository->topLevelItemCount(), 0);
    for (QPushButton *b : {d.btnEdit, d.btnExport, d.btnDeleteAll})
        EXPECT_FALSE(b->isEnabled());
    // Asks for INC1 alone, the first number a store that still held something would have.
    EXPECT_EQ(storedDescriptions(1), QStringList{"<none>"});
    if (GetParam() == Store::Registry) {
        // The whole store goes: the engine's default store is the registry again and the
        // hexadecimal view is off.
        EXPECT_TRUE(registry.ReadSections().isEmpty()) << registry.ReadSections().join(',').toStdString();
        EXPECT_TRUE(RegistryIsDefaultStore());
    } else {
        // The location was written as false above and has survived, so the database remains the
        // default store.
        EXPECT_FALSE(RegistryIsDefaultStore()) << "the registry store's own settings stay";
        EXPECT_TRUE(registry.ReadBool(QStringLiteral("View"), QStringLiteral("Hex"), false));
    }
}

TEST_P(RepositoryDialog, ImportingTwoIntoThreeAppends)
{
    define({{"Alpha"}, {"Bravo"}, {"Charlie"}});
    const QString file = folder.filePath(QStringLiteral("two.vre"));
    {
        // The block ends before the import, so the file is closed and all its bytes are written
        // when the dialog reads it.
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // Written as raw bytes: E9 is the letter é in Windows-1252, and no UTF-8 mark comes first.
        // Items count from 0 where sources count from INC1. Numbers appear in both notations, Item
        // 1 lacks most keys, and Item 2 lies beyond Count and must be ignored.
        f.write("[Repository]\r\nCount=2\r\n"
                "[Item 0]\r\nDescription=Caf\xE9 serial\r\nCurrent Value=0x64\r\nIncrement=18446744073709551615\r\n"
                "Min=5\r\nMax=0x00FF\r\nFormat=SN%04u\r\nIncrement On Success=YES\r\n"
                "[Item 1]\r\nCurrent Value=junk\r\nIncrement On Success=yes\r\n"
                "[Item 2]\r\nDescription=beyond Count\r\n");
    }
    TfIncValues &d = dialog();
    d.cbCanModify->setChecked(true);
    prompts.answerFile(file, QStringLiteral("Import an Vantora Repository Export file"));
    click(d.btnImport);
    EXPECT_EQ(prompts.asked().last().fileRequest.filter, QStringLiteral("Vantora Repository Export (*.vre)|*.VRE"));
    // Three sources were there and two are read, so Item 0 becomes INC4 and Item 1 becomes INC5.
    EXPECT_EQ(captions(), (QStringList{"INC1", "INC2", "INC3", "INC4", "INC5"}));

    const std::optional<IncrementalSource> first = stored(QStringLiteral("INC4"));
    ASSERT_TRUE(first);
    EXPECT_EQ(first->Description, QStringLiteral("Caf\u00e9 serial"));
    EXPECT_EQ(first->CurrentValue, 100u);
    // The file's 18446744073709551615 is 2^64 - 1, an increment of -1. It arrives whole and is not
    // limited to the spin edit's range.
    EXPECT_EQ(first->Increment, std::numeric_limits<std::uint64_t>::max());
    EXPECT_EQ(first->Min, 5u);
    EXPECT_EQ(first->Max, 255u);
    EXPECT_EQ(first->Format, QStringLiteral("SN%04u"));
    EXPECT_TRUE(first->IncrementOnSuccess);
    // The import's own defaults: 0 for numbers, "%d", and only "YES" sets the flag.
    const std::optional<IncrementalSource> second = stored(QStringLiteral("INC5"));
    ASSERT_TRUE(second);
    EXPECT_EQ(second->Description, QString());
    // The junk text counts as 0 and does not stop the import.
    EXPECT_EQ(second->CurrentValue, 0u);
    // The key is missing and gives 0, whereas a new source in the editor starts with an increment
    // of 1.
    EXPECT_EQ(second->Increment, 0u);
    EXPECT_EQ(second->Max, 0u);
    EXPECT_EQ(second->Format, QStringLiteral("%d"));
    EXPECT_FALSE(second->IncrementOnSuccess);
    EXPECT_EQ(storedDescriptions(3), (QStringList{"Alpha", "Bravo", "Charlie"}));
}

TEST_P(RepositoryDialog, HexadecimalExportReadsBackTheSameNumbers)
{
    // The first source has a euro sign, a 32-bit maximum as its increment and the flag set. The
    // second is a date-time source with limits 0..0. Between them they exercise each exported
    // field.
    define({{"Serial \u20ac", "100", "4294967295", "5", "65535", "SN%05u", true},
            {"Date", "20260101", "1", "0", "0", "FORMATDATETIMEyyyymmdd"}});
    const QString file = folder.filePath(QStringLiteral("out.vre"));
    {
        // A file written over keeps what the export does not rewrite.
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("; kept\r\n[Notes]\r\nBy=hand\r\n[Item 7]\r\nDescription=old\r\n");
    }
    TfIncValues &d = dialog();
    // The view also decides how the export writes numbers: the current value and the limits go out
    // in hex, the increment stays decimal.
    d.cbViewHex->setChecked(true);
    EXPECT_TRUE(RegIniFile(IncrementalRegistryKey).ReadBool(QStringLiteral("View"), QStringLiteral("Hex"), false));
    // 100 is 0x64, and 20260101 is 0x1352505, padded to 0x01352505.
    EXPECT_EQ(column(TfIncValues::colCurrentValue), (QStringList{"0x64", "0x01352505"}));
    prompts.answerFile(file, QStringLiteral("Export Repository to File"));
    click(d.btnExport);
    const OperatorPrompts::FileRequest request = prompts.asked().last().fileRequest;
    EXPECT_TRUE(request.save);
    EXPECT_TRUE(request.confirmOverwrite);
    EXPECT_EQ(request.defaultExtension, QStringLiteral("vre"));

    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray bytes = f.readAll();
    // Compared byte for byte. The euro sign is the single byte 80 in Windows-1252, so this text
    // needs no UTF-8 mark. 65535 is written as 0x00FFFF. The old [Item 7] stays in the file, but
    // with Count=2 an import does not read it.
    EXPECT_EQ(bytes, QByteArray("; kept\r\n[Notes]\r\nBy=hand\r\n[Item 7]\r\nDescription=old\r\n\r\n"
                                "[Repository]\r\nCount=2\r\n\r\n"
                                "[Item 0]\r\nDescription=Serial \x80\r\nCurrent Value=0x64\r\nIncrement=4294967295\r\n"
                                "Min=0x05\r\nMax=0x00FFFF\r\nFormat=SN%05u\r\nIncrement On Success=YES\r\n\r\n"
                                "[Item 1]\r\nDescription=Date\r\nCurrent Value=0x01352505\r\nIncrement=1\r\n"
                                "Min=0x00\r\nMax=0x00\r\nFormat=FORMATDATETIMEyyyymmdd\r\nIncrement On Success=NO\r\n"));

    // Imported again, in the decimal view: the same sources once more.
    d.cbViewHex->setChecked(false);
    d.cbCanModify->setChecked(true);
    prompts.answerFile(file);
    click(d.btnImport);
    EXPECT_EQ(captions(), (QStringList{"INC1", "INC2", "INC3", "INC4"}));
    // The copies come two places after their originals: INC1 is compared with INC3 and INC2 with
    // INC4.
    for (int i : {1, 2}) {
        const std::optional<IncrementalSource> original = stored(QStringLiteral("INC%1").arg(i));
        const std::optional<IncrementalSource> copy = stored(QStringLiteral("INC%1").arg(i + 2));
        ASSERT_TRUE(original && copy);
        EXPECT_EQ(copy->Description, original->Description);
        EXPECT_EQ(copy->CurrentValue, original->CurrentValue);
        EXPECT_EQ(copy->Increment, original->Increment);
        EXPECT_EQ(copy->Min, original->Min);
        EXPECT_EQ(copy->Max, original->Max);
        EXPECT_EQ(copy->Format, original->Format);
        EXPECT_EQ(copy->IncrementOnSuccess, original->IncrementOnSuccess);
    }
}

TEST_P(RepositoryDialog, WhatTheDialogSavesIsWhatTheRunTimeHandsOut)
{
    // One short of its maximum, so two draws below take it past the limit.
    define({{"Serial", "99", "1", "0", "100"}});
    TfIncValues &d = dialog();
    d.cbViewHex->setChecked(true);
    d.cbCanModify->setChecked(true);

    // A new source: counting down from 0x64 to above 0x60, as the supervisor typed it.
    editorAnswer = [](IncEditState &s) {
        s.SetDescription(QStringLiteral("Countdown"));
        s.SetCurrentValue(QStringLiteral("0x64"));
        // Stored as 2^64 - 1. Adding that to an unsigned number wraps round and takes one off, so
        // 100 becomes 99.
        s.setIncrementSpin(-1);
        s.SetMinValue(0x60);
        s.SetMaxValue(0x1000);
        s.SetFormat(QStringLiteral("CD%04X"));
    };
    click(d.btnAdd);
    ASSERT_EQ(editorOpened.size(), 1);
    // The editor opens on the next number after the last source, with a default description
    // already in it.
    EXPECT_EQ(editorOpened.first().IncNumber(), QStringLiteral("INC2"));
    EXPECT_EQ(editorOpened.first().Description(), QStringLiteral("Incremental Source"));
    EXPECT_EQ(captions(), (QStringList{"INC1", "INC2"}));
    EXPECT_EQ(d.lvRepository->currentItem(), d.lvRepository->topLevelItem(1)) << "the new row is the focused one";
    // The format prints the value in hex, so 0x64 appears as CD0064.
    EXPECT_EQ(column(TfIncValues::colPreview).last(), QStringLiteral("CD0064"));

    DrawingEngine station(dm, GetParam() == Store::Registry);
    const auto take = [&](const QString &name) {
        // The description starts as "test", so the comparison shows that the draw replaced it with
        // the stored one.
        QString description = QStringLiteral("test"), value, message;
        const bool ok = station.take(name, description, value, message);
        return std::make_tuple(ok, description, value);
    };
    // 0x64 to 0x61 is 100 down to 97. The next value would be 0x60, the minimum itself, which is
    // not handed out when counting down.
    for (const char *expected : {"CD0064", "CD0063", "CD0062", "CD0061"})
        EXPECT_EQ(take(QStringLiteral("INC2")), std::make_tuple(true, QStringLiteral("Countdown"), QLatin1String(expected)));
    EXPECT_FALSE(std::get<0>(take(QStringLiteral("INC2")))) << "stops above the minimum";

    // INC1 reaches its maximum: red and bold once loaded; edited, black until the next load.
    EXPECT_TRUE(std::get<0>(take(QStringLiteral("INC1"))));
    // The two draws hand out 99 and 100. The store then holds 101, past the maximum of 100, and
    // that is what the red marks.
    EXPECT_TRUE(std::get<0>(take(QStringLiteral("INC1"))));
    // The engine wrote to the store without the dialog, so the list has to be loaded and drawn
    // again before it shows the change.
    d.State().Load();
    d.refresh();
    const auto colour = [&](int column) { return d.lvRepository->topLevelItem(0)->foreground(column).color(); };
    EXPECT_EQ(colour(TfIncValues::colCurrentValue), QColor(Qt::red));
    EXPECT_EQ(colour(TfIncValues::colMax), QColor(Qt::red));
    EXPECT_TRUE(d.lvRepository->topLevelItem(0)->font(TfIncValues::colMax).bold());
    EXPECT_EQ(colour(TfIncValues::colDescription), QColor(Qt::black));

    select(0);
    editorAnswer = [](IncEditState &s) { s.SetMaxValue(1000); };
    click(d.btnEdit);
    // 0x65 is 101, the value after the two draws.
    EXPECT_EQ(editorOpened.last().CurrentValue(), QStringLiteral("0x65"));
    EXPECT_EQ(colour(TfIncValues::colMax), QColor(Qt::black));
    // With the maximum raised to 1000 the waiting 101 is handed out, and the store moves on to
    // 102.
    EXPECT_EQ(take(QStringLiteral("INC1")), std::make_tuple(true, QStringLiteral("Serial"), QStringLiteral("101")));
    const std::optional<IncrementalSource> serial = stored(QStringLiteral("INC1"));
    ASSERT_TRUE(serial);
    EXPECT_EQ(serial->Max, 1000u);
    EXPECT_EQ(serial->CurrentValue, 102u);
}

// Values handed out while the dialog is open (by this station, another station on the
// table or another process on the registry) are not rolled back by a save, and a current
// value that moved since it was read is not overwritten.
TEST_P(RepositoryDialog, ASaveKeepsWhatWasHandedOutMeanwhile)
{
    define({{"Serial", "5"}, {"MAC", "100"}});
    TfIncValues &d = dialog();
    d.cbCanModify->setChecked(true);

    // Draws from the same store as the dialog but without telling it, so the open list falls
    // behind with each value taken.
    DrawingEngine station(dm, GetParam() == Store::Registry);
    const auto take = [&](const QString &name) {
        QString description, value, message;
        EXPECT_TRUE(station.take(name, description, value, message)) << message.toStdString();
        return value;
    };
    // A missing source reads as 0, a value that none of the checks below expects.
    const auto current = [&](const QString &name) {
        const std::optional<IncrementalSource> s = stored(name);
        return s ? s->CurrentValue : 0;
    };
    // The dialog loaded INC1 at 5. After these draws the store holds 8, and the list still shows
    // 5.
    for (const char *expected : {"5", "6", "7"})
        EXPECT_EQ(take(QStringLiteral("INC1")), QLatin1String(expected));
    EXPECT_EQ(take(QStringLiteral("INC2")), QStringLiteral("100"));

    // Only the description changes; the list then shows the store as saved.
    select(0);
    // The source given to the editor still carries the old 5. As the edit does not touch the
    // value, the save must not write it back, or 5, 6 and 7 would be handed out twice.
    editorAnswer = [](IncEditState &s) { s.SetDescription(QStringLiteral("Serial number")); };
    click(d.btnEdit);
    EXPECT_EQ(storedDescriptions(2), (QStringList{"Serial number", "MAC"}));
    EXPECT_EQ(current(QStringLiteral("INC1")), 8u);
    EXPECT_EQ(current(QStringLiteral("INC2")), 101u);
    EXPECT_EQ(column(TfIncValues::colCurrentValue), (QStringList{"8", "101"}));

    // Moves INC1 on to 9 after the last save. Adding a new source must leave that alone as well.
    EXPECT_EQ(take(QStringLiteral("INC1")), QStringLiteral("8"));
    editorAnswer = [](IncEditState &s) { s.SetDescription(QStringLiteral("Date code")); };
    click(d.btnAdd);
    EXPECT_EQ(storedDescriptions(3), (QStringList{"Serial number", "MAC", "Date code"}));
    EXPECT_EQ(current(QStringLiteral("INC1")), 9u);

    // The supervisor sets a value the list showed before another station moved it: told,
    // and nothing of that edit is saved.
    EXPECT_EQ(take(QStringLiteral("INC2")), QStringLiteral("101"));
    select(1);
    // Changes the value and the description together, to show that the conflict drops both and
    // does not save half the edit.
    editorAnswer = [](IncEditState &s) {
        s.SetCurrentValue(QStringLiteral("500"));
        s.SetDescription(QStringLiteral("Renamed"));
    };
    prompts.answerMessage(OperatorPrompts::ResultOk,
                          QStringLiteral("The current value of INC2 has been changed by another station meanwhile: "
                                         "it is now 102."));
    click(d.btnEdit);
    EXPECT_EQ(current(QStringLiteral("INC2")), 102u);
    EXPECT_EQ(storedDescriptions(2), (QStringList{"Serial number", "MAC"}));
    // After the refusal the list shows the store's value, so the next edit starts from 102 and can
    // be saved.
    EXPECT_EQ(column(TfIncValues::colCurrentValue).value(1), QStringLiteral("102"));

    // Edited on the value now shown, it is saved.
    select(1);
    editorAnswer = [](IncEditState &s) { s.SetCurrentValue(QStringLiteral("500")); };
    click(d.btnEdit);
    EXPECT_EQ(current(QStringLiteral("INC2")), 500u);
    // Saving INC2 left the other source at the value it had reached.
    EXPECT_EQ(current(QStringLiteral("INC1")), 9u);
}

// Each store becomes a suite instance of its own; storeName supplies the readable ending of the
// test names.
INSTANTIATE_TEST_SUITE_P(Stores, RepositoryDialog,
                         ::testing::Values(Store::Registry, Store::SQLite, Store::PostgreSQL),
                         [](const ::testing::TestParamInfo<Store> &info) { return storeName(info.param); });

// The store choice, the database's failures and a file that cannot be written, once, on
// SQLite.
class RepositoryOnSQLite : public RepositoryRig, public ::testing::Test
{
protected:
    // Starts on the registry store. A test that wants the table sets m_useRegistry itself before
    // it calls define and dialog.
    void SetUp() override { open(Engine::SQLite, true); }
};

TEST_F(RepositoryOnSQLite, SwitchingStoresWritesTheLocation)
{
    define({{"In the registry"}});
    // Flipped for one define call so that both stores hold something different, then flipped back
    // so that the dialog opens on the registry.
    m_useRegistry = false;
    define({{"In the database"}, {"Second"}});
    m_useRegistry = true;

    // The only dialog call here that allows switching; with the default argument the two store
    // buttons are disabled.
    TfIncValues &d = dialog(true);
    ASSERT_TRUE(d.rbDatabase->isEnabled());
    EXPECT_EQ(column(TfIncValues::colDescription), QStringList{"In the registry"});
    click(d.rbDatabase);
    EXPECT_EQ(column(TfIncValues::colDescription), (QStringList{"In the database", "Second"}));
    // The choice is written as soon as the button is clicked, without waiting for the dialog to
    // close.
    EXPECT_FALSE(RegistryIsDefaultStore());
    click(d.rbRegistry);
    EXPECT_TRUE(RegistryIsDefaultStore());

    // A Repository table that cannot be read: its message, then the registry store.
    QSqlQuery(dm.Database()).exec(QStringLiteral("DROP TABLE Repository"));
    prompts.answerMessage(OperatorPrompts::ResultOk, QStringLiteral("Error connecting to the new Repository database"));
    click(d.rbDatabase);
    // The button has to go back as well as the list; otherwise it would name a store that is not
    // the one shown.
    EXPECT_TRUE(d.rbRegistry->isChecked());
    EXPECT_EQ(column(TfIncValues::colDescription), QStringList{"In the registry"});
}

TEST_F(RepositoryOnSQLite, ASaveTheDatabaseRefusesIsReportedAndNothingIsLost)
{
    m_useRegistry = false;
    define({{"Alpha"}, {"Bravo"}});
    TfIncValues &d = dialog();
    // Loaded before the triggers are made, so the failure below comes from the save and not from
    // reading.
    ASSERT_EQ(captions(), (QStringList{"INC1", "INC2"}));
    // The table can be read but takes no change: the save is undone as a whole.
    for (const char *what : {"INSERT", "UPDATE", "DELETE"})
        ASSERT_TRUE(QSqlQuery(dm.Database())
                        .exec(QStringLiteral("CREATE TRIGGER refuse_%1 BEFORE %1 ON Repository "
                                             "BEGIN SELECT RAISE(ABORT, 'disk full'); END")
                                  .arg(QLatin1String(what))));
    d.cbCanModify->setChecked(true);
    select(0);
    // The password is asked for between these two prompts, but it goes through askPassword and so
    // takes no scripted answer.
    prompts.answerMessage(OperatorPrompts::ResultYes, QStringLiteral("delete INC1?"))
        .answerMessage(OperatorPrompts::ResultOk,
                       QStringLiteral("The Incremental Repository could not be saved to the database"));
    click(d.btnRemove);
    EXPECT_EQ(prompts.asked().last().type, OperatorPrompts::MessageType::Error);
    // Alpha was to be removed. It is listed again because the list goes by the table after the
    // failed save.
    EXPECT_EQ(column(TfIncValues::colDescription), (QStringList{"Alpha", "Bravo"})) << "the list shows what is stored";
    EXPECT_EQ(storedDescriptions(2), (QStringList{"Alpha", "Bravo"}));
}

TEST_F(RepositoryOnSQLite, AnExportThatCannotBeWrittenSaysSo)
{
    define({{"Alpha"}});
    TfIncValues &d = dialog();
    // The folder does not exist, so the file cannot be created there.
    const QString file = folder.filePath(QStringLiteral("no such folder/out.vre"));
    // The expected text is only a part of the message: it has to name the file that could not be
    // written.
    prompts.answerFile(file, QStringLiteral("Export Repository to File"))
        .answerMessage(OperatorPrompts::ResultOk, QStringLiteral("out.vre"));
    click(d.btnExport);
    EXPECT_EQ(prompts.asked().last().type, OperatorPrompts::MessageType::Error);
    EXPECT_FALSE(QFile::exists(file));
    EXPECT_EQ(storedDescriptions(1), QStringList{"Alpha"}) << "the store is not touched";
}

// The registry store on a full disk: the edit is reported with the system's reason and the
// list shows what the store holds, not the change it never took.
TEST_F(RepositoryOnSQLite, ARegistrySaveTheDiskRefusesIsReportedAndNothingIsShownThatIsNotStored)
{
    define({{"Alpha"}, {"Bravo"}});
    TfIncValues &d = dialog();
    d.cbCanModify->setChecked(true);
    select(0);
    editorAnswer = [](IncEditState &s) { s.SetDescription(QStringLiteral("Changed")); };
    // Comes after define, which still has to write to the registry, and lasts to the end of the
    // test. From here on the store can only be read.
    AtomicFile::ScopedRoom noRoom(0);
    // The message names the registry's own file and the system's reason, so the expected text is
    // put together from the same file name.
    prompts.answerMessage(OperatorPrompts::ResultOk, QStringLiteral("Failed to Save\nException:\tCannot write ")
                                                         + Registry::fileName(Registry::Hive::CurrentUser)
                                                         + QStringLiteral(": No space left on device"));
    click(d.btnEdit);
    EXPECT_EQ(prompts.asked().last().type, OperatorPrompts::MessageType::Error);
    // The list is back to Alpha, although the editor had returned "Changed" with OK.
    EXPECT_EQ(column(TfIncValues::colDescription), (QStringList{"Alpha", "Bravo"}));
    EXPECT_EQ(storedDescriptions(2), (QStringList{"Alpha", "Bravo"}));
}

// A description in the operator's language leaves in the export and comes back with the
// import: the file is written as UTF-8 with its mark rather than losing it.
TEST_F(RepositoryOnSQLite, AnExportKeepsADescriptionInAnyLetter)
{
    // The bytes are the UTF-8 forms of č and ł. Windows-1252 has neither letter, so the
    // single-byte form used for the euro sign in the other export test cannot hold this text.
    const char *utf8 = "Numer seryjny \xC4\x8D\xC5\x82";
    const QString polish = QString::fromUtf8(utf8);
    define({{utf8, "7"}});
    TfIncValues &d = dialog();
    const QString file = folder.filePath(QStringLiteral("out.vre"));
    prompts.answerFile(file, QStringLiteral("Export Repository to File"));
    click(d.btnExport);
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray exported = f.readAll();
    // EF BB BF is the UTF-8 mark. It stands directly before the first section, and the import has
    // to skip it to find [Repository].
    EXPECT_TRUE(exported.startsWith("\xEF\xBB\xBF[Repository]\r\nCount=1\r\n"));
    d.cbCanModify->setChecked(true);
    prompts.answerFile(file);
    click(d.btnImport);
    // The original and its copy; comparing both with the decoded text shows that the letters
    // survived the way out and back.
    EXPECT_EQ(storedDescriptions(2), (QStringList{polish, polish}));
    // Saved again by an editor that leaves the mark out, the file reads the same.
    QFile bare(folder.filePath(QStringLiteral("bare.vre")));
    ASSERT_TRUE(bare.open(QIODevice::WriteOnly));
    // Leaves out the three bytes of the mark and keeps the rest. The import then has to recognise
    // UTF-8 from the content alone.
    bare.write(exported.sliced(3));
    // Closed before the import, so that nothing is left in the write buffer when the dialog opens
    // the file.
    bare.close();
    prompts.answerFile(bare.fileName());
    click(d.btnImport);
    EXPECT_EQ(storedDescriptions(3), (QStringList{polish, polish, polish}));
}

TEST_F(RepositoryOnSQLite, DisplayShowsTheEnginesStoreWithoutTheChoice)
{
    define({{"Serial"}});
    // Without the table the database store cannot be loaded, which forces the fallback checked
    // below.
    QSqlQuery(dm.Database()).exec(QStringLiteral("DROP TABLE Repository"));
    prompts.answerMessage(OperatorPrompts::ResultOk, QStringLiteral("Error connecting to the new Repository database"));
    bool seen = false;
    // Display does not return until its window is closed, so the checks are queued beforehand and
    // run inside the dialog's event loop.
    QTimer::singleShot(0, [&] {
        auto *shown = qobject_cast<TfIncValues *>(QApplication::activeModalWidget());
        // Ends the queued function only; the test itself goes on.
        ASSERT_NE(shown, nullptr);
        // Shows that the checks really ran. Without it the test could pass although no dialog had
        // come up.
        seen = true;
        EXPECT_FALSE(shown->rbDatabase->isEnabled());
        EXPECT_TRUE(shown->rbRegistry->isChecked()) << "fell back on the registry store";
        EXPECT_EQ(shown->lvRepository->topLevelItemCount(), 1);
        // Closes the window from inside its own event loop, which lets the Display call below
        // return.
        QTest::mouseClick(shown->btnClose, Qt::LeftButton);
    });
    EXPECT_TRUE(TfIncValues::Display(false, false, dm));
    EXPECT_TRUE(seen);
}

} // namespace
