// The Database Analyser and the QR code decode window offscreen: one analyser window, its
// filters driving the list, the report shown through the shell's viewer, the stored
// filters on close; the QR window's colours over valid, invalid and valid strings.

#include "dialogs/AnalyseDatabase.h"
#include "dialogs/DecodeQRCode.h"

#include "common/QtPrinters.h"
#include "common/ScopedConfigHome.h"
#include "common/TestEngine.h"
#include "dialogs/PromptTestSupport.h"
#include "engine/RecordOps.h"
#include "formats/ZWaveQRCode.h"
#include "platform/Registry.h"
#include "records/DbFixture.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QHeaderView>
#include <QLabel>
#include <QRadioButton>
#include <QLineEdit>
#include <QPushButton>
#include <QSqlQuery>
#include <QTabWidget>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>
#include <QTextEdit>

#include <gtest/gtest.h>

namespace {

// Where the renders go, to be looked at by hand.
QString renderPath(const char *name)
{
    // The names passed in are fixed, so each run writes over the pictures of the run before.
    return QDir::temp().filePath(QLatin1String(name));
}

// Carries out the deletes queued by deleteLater. With no event loop running, processEvents alone
// leaves DeferredDelete events in the queue, so they are sent by hand first; the events that
// follow from them are then handled.
void processDeletes()
{
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QApplication::processEvents();
}

// The fields are built in the order they are declared and destroyed in reverse. That order
// matters: the engine holds a pointer to dm, and dm is connected to db, so the engine goes first,
// then dm, then the database, and the config home last of all.
class AnalyserWindow : public ::testing::Test
{
protected:
    // Gives every test the same three records: 1 PASS, 2 FAIL, 3 PASS, dated the 1st, 2nd and 3rd
    // of December at 10:00. The row counts expected below rest on this. A failed ASSERT here makes
    // googletest skip the test body.
    void SetUp() override
    {
        ASSERT_TRUE(db.ok()) << db.error().toStdString();
        dm.SetConnectionString(db.connectionString());
        ASSERT_TRUE(dm.Open());
        engine.records().AttachDataModule(&dm);
        QSqlQuery q(dm.Database());
        for (int id = 1; id <= 3; ++id) {
            ASSERT_TRUE(q.prepare(QStringLiteral("INSERT INTO ProgStatus (Id, Brix, Status, Script_Name, Update_date) "
                                                 "VALUES (?, 'Brix1', ?, 'Unit.VSF', ?)")));
            q.addBindValue(id);
            q.addBindValue(id == 2 ? QStringLiteral("FAIL") : QStringLiteral("PASS"));
            // The id serves as the day of the month too, so the order by date and the order by id
            // agree.
            q.addBindValue(QDateTime(QDate(2026, 12, id), QTime(10, 0)));
            ASSERT_TRUE(q.exec());
        }
        // The programmer's measurements of the first unit, with their own date.
        ASSERT_TRUE(q.prepare(QStringLiteral("INSERT INTO ProgInfo (Id, Update_date) VALUES (1, ?)")));
        q.addBindValue(QDateTime(QDate(2026, 12, 15), QTime(11, 40, 26)));
        ASSERT_TRUE(q.exec());
    }

    // The window works with the engine, the printer and a callback into this object, so it must be
    // gone before those fields are destroyed. TearDown runs before the destructor, which makes it
    // the place for it. After a test that closed the window the pointer is null and there is
    // nothing to delete.
    void TearDown() override
    {
        if (fAnalyseDatabase)
            delete fAnalyseDatabase.data();
    }

    TfAnalyseDatabase *open()
    {
        return TfAnalyseDatabase::Open(nullptr, engine, printer, [this](QWidget *owner, const QString &file) {
            shownOwner = owner;
            shownFile = file;
        });
    }

    ScopedConfigHome home;
    dbtest::ScratchDatabase db{dbtest::Engine::SQLite};
    Tdm dm;
    TestEngine engine;
    AnalyserPrinter printer{false, QStringLiteral("LPT1"), QStringLiteral("QL-700")};
    // Null as long as the viewer has not been called. A test that clicks the report button twice
    // has to reset it in between.
    QWidget *shownOwner = nullptr;
    QString shownFile;
};

TEST_F(AnalyserWindow, OneWindowListsTheRecordsAndFollowsItsFilters)
{
    TfAnalyseDatabase *w = open();
    ASSERT_TRUE(w);
    QApplication::processEvents();
    EXPECT_EQ(w->windowTitle(), QStringLiteral("Database Analyser"));
    EXPECT_TRUE(w->windowState() & Qt::WindowMaximized);
    EXPECT_GE(w->minimumWidth(), 1144);
    EXPECT_EQ(w->grid->model()->rowCount(), 3);
    EXPECT_EQ(w->sbPanels[0]->text(), QStringLiteral("Record 1 of 3"));
    EXPECT_TRUE(w->btnReport->isEnabled());
    EXPECT_FALSE(w->btnPrint->isEnabled()); // no Printing row
    EXPECT_FALSE(w->pcDetails->isTabVisible(w->pcDetails->indexOf(w->tsDuplicates)));
    EXPECT_EQ(w->cbStatus->itemText(0), QStringLiteral("<All>"));
    // The window opens maximised, so that state is dropped before a size is set; the picture and
    // the widths measured below are then those of a window 1400 wide.
    w->setWindowState(Qt::WindowNoState);
    w->resize(1400, 800);
    // Lets the resize and the layout that follows it take effect before anything is drawn or
    // measured.
    QApplication::processEvents();
    w->grab().save(renderPath("analyser.png"));

    // Every title and the date of a one-line row fit their columns whole.
    QHeaderView *header = w->grid->horizontalHeader();
    const QAbstractItemModel *model = w->grid->model();
    for (int c = 0; c < model->columnCount(); ++c) {
        const QString title = model->headerData(c, Qt::Horizontal).toString();
        // Measured with the header's own font, since the grid's cells may use another. The
        // comparison is strict, so a column exactly as wide as its title fails.
        EXPECT_GT(header->sectionSize(c), header->fontMetrics().horizontalAdvance(title)) << title.toStdString();
    }
    // Columns are looked up by the field name the header keeps under UserRole, not by the title
    // shown. The -1 stays when no column matches, and the ASSERT then stops the test before the
    // index is used.
    int dateColumn = -1;
    for (int c = 0; c < model->columnCount(); ++c)
        if (model->headerData(c, Qt::Horizontal, Qt::UserRole).toString().compare(QLatin1String("pi.Update_date"),
                                                                                   Qt::CaseInsensitive)
            == 0)
            dateColumn = c;
    ASSERT_GE(dateColumn, 0);
    // Finds the row of record 1 whichever way the list is sorted. With ids 1, 2, 3 it is row 0;
    // with 3, 2, 1 the first id is not 1, so it is row 2.
    const int firstUnit = w->State().list()->idAt(0) == 1 ? 0 : 2;
    const QString date = model->index(firstUnit, dateColumn).data().toString();
    // This is the date of the ProgInfo row. Record 1's own date in ProgStatus would read
    // 01/12/2026 10:00:00, so a mix-up of the two tables shows here.
    EXPECT_EQ(date, QStringLiteral("15/12/2026 11:40:26"));
    // The 8 pixels leave room for the cell's margins beside the text.
    EXPECT_GT(header->sectionSize(dateColumn), w->grid->fontMetrics().horizontalAdvance(date) + 8);
    // A row higher than the default section would mean that some cell had wrapped onto a second
    // line.
    EXPECT_LE(w->grid->rowHeight(firstUnit), w->grid->verticalHeader()->defaultSectionSize()) << "a one-line row";

    // Choosing an entry is enough to filter, with no button to press. Only record 2 has FAIL, so
    // one row is left.
    w->cbStatus->setCurrentIndex(w->cbStatus->findText(QStringLiteral("FAIL")));
    EXPECT_EQ(w->grid->model()->rowCount(), 1);
    EXPECT_EQ(w->State().list()->idAt(0), 2);

    // Enter in the custom value filters at once.
    w->cbStatus->setCurrentIndex(0);
    // The status list is back at its first entry, so the custom filter works alone. PASS then
    // matches records 1 and 3; with FAIL still chosen no row could match both.
    w->cbCustomField->setCurrentIndex(w->cbCustomField->findText(QStringLiteral("Status")));
    // A widget gets the keyboard focus only in an active window, so the window is activated before
    // the focus is set.
    w->activateWindow();
    w->edCustomFieldValue->setFocus();
    QTest::keyClicks(w->edCustomFieldValue, QStringLiteral("PASS"));
    QTest::keyClick(w->edCustomFieldValue, Qt::Key_Return);
    EXPECT_EQ(w->grid->model()->rowCount(), 2);
    // Going back to the first entry lifts the custom filter at once, although the test leaves the
    // typed PASS in its edit.
    w->cbCustomField->setCurrentIndex(0);
    EXPECT_EQ(w->grid->model()->rowCount(), 3);

    // The day range and the month exclude each other: ticking the month unticks the date and
    // disables its edit.
    w->chDate->setChecked(true);
    w->chMonth->setChecked(true);
    EXPECT_FALSE(w->chDate->isChecked());
    EXPECT_TRUE(w->cbMonth->isEnabled());
    EXPECT_FALSE(w->dtFrom->isEnabled());

    // The maximised state is taken away first, so the last check proves that opening again
    // restores it and does not merely find it unchanged.
    w->setWindowState(Qt::WindowNoState);
    EXPECT_EQ(open(), w);
    EXPECT_TRUE(w->windowState() & Qt::WindowMaximized);
}

TEST_F(AnalyserWindow, CloseStoresTheFiltersAndEndsTheWindow)
{
    TfAnalyseDatabase *w = open();
    ASSERT_TRUE(w);
    QApplication::processEvents();
    // The direction is stored under "Desc", so choosing ascending has to come back as "0".
    w->radASC->setChecked(true);
    w->edErrorMessage->setText(QStringLiteral("volt"));
    w->btnOK->click();
    // The window is deleted by an event queued on closing. Until that has been delivered the
    // global pointer would still be set.
    processDeletes();
    EXPECT_TRUE(fAnalyseDatabase.isNull());
    // The stored values are read only after the window has gone. The default is an empty string,
    // so an entry that was never written fails the comparison instead of passing for "0".
    RegIniFile store(QStringLiteral("Software\\Vantora\\Tools"));
    EXPECT_EQ(store.ReadString(QStringLiteral("Database Analyser"), QStringLiteral("Desc"), {}), QStringLiteral("0"));
    EXPECT_EQ(store.ReadString(QStringLiteral("Database Analyser"), QStringLiteral("Error_Message"), {}),
              QStringLiteral("volt"));
    Registry layout;
    EXPECT_TRUE(layout.OpenKey(TfAnalyseDatabase::layoutKey(QStringLiteral("TopGridV2")), false));
    // The grid's column layout is stored on close as well, though this test never touched a
    // column.
    EXPECT_TRUE(layout.ReadString(QStringLiteral("Columns")).startsWith(QLatin1String("ps.ID;;")));
}

// Records whose script name is NULL and the empty text share one blank entry, which lists
// both; a text column shows a date-like text as written, a date column its dates in the
// grid's form whatever form they were stored in.
TEST_F(AnalyserWindow, BlankNamesShareOneEntryAndOnlyDatesShowAsDates)
{
    QSqlQuery q(dm.Database());
    // Record 4 has NULL as its script name and record 5 the empty text. Both carry a barcode that
    // looks like a date, and their dates are stored as text in two forms: one with a blank and no
    // offset, the other with a T and an offset of one hour.
    ASSERT_TRUE(q.exec(QStringLiteral("INSERT INTO ProgStatus (Id, Brix, Status, Script_Name, Barcode, Update_date) "
                                      "VALUES (4, 'Brix1', 'PASS', NULL, '2026-12-16', '2026-12-04 10:00')")));
    ASSERT_TRUE(q.exec(QStringLiteral("INSERT INTO ProgStatus (Id, Brix, Status, Script_Name, Barcode, Update_date) "
                                      "VALUES (5, 'Brix1', 'PASS', '', '2026-12-16', '2026-12-05T10:00+01:00')")));
    TfAnalyseDatabase *w = open();
    ASSERT_TRUE(w);
    QApplication::processEvents();
    // All blank entries are collected, where findText would stop at the first and hide a second
    // one.
    QList<int> blanks;
    for (int i = 0; i < w->cbScriptName->count(); ++i)
        if (w->cbScriptName->itemText(i).isEmpty())
            blanks << i;
    ASSERT_EQ(blanks.size(), 1);
    w->cbScriptName->setCurrentIndex(blanks.first());
    const QAbstractItemModel *model = w->grid->model();
    ASSERT_EQ(model->rowCount(), 2);
    // Reads a cell by field name, so the checks do not depend on the order of the columns.
    // ADD_FAILURE is used because an ASSERT cannot stand in a function that returns a value; the
    // empty string then fails the comparison too.
    const auto cell = [model](int row, const char *column) {
        for (int c = 0; c < model->columnCount(); ++c)
            if (model->headerData(c, Qt::Horizontal, Qt::UserRole).toString() == QLatin1String(column))
                return model->index(row, c).data().toString();
        ADD_FAILURE() << "no column " << column;
        return QString();
    };
    // Record 5 comes before record 4, so the later record is in row 0. The checks below rely on
    // this order.
    EXPECT_EQ(cell(0, "ps.ID"), QStringLiteral("5"));
    EXPECT_EQ(cell(0, "Barcode"), QStringLiteral("2026-12-16"));
    // The offset is taken into account: 10:00 at +01:00 is 09:00 in UTC. Record 4 was stored
    // without an offset and keeps its 10:00.
    EXPECT_EQ(cell(0, "ps.Update_date"), QStringLiteral("05/12/2026 09:00:00"));
    EXPECT_EQ(cell(1, "ps.Update_date"), QStringLiteral("04/12/2026 10:00:00"));
    w->setWindowState(Qt::WindowNoState);
    w->resize(1400, 800);
    QApplication::processEvents();
    w->grab().save(renderPath("analyser-blank-names.png"));
}

TEST_F(AnalyserWindow, ReportGoesToTheViewerOnlyWhenWritten)
{
    QTemporaryDir scripts;
    engine.ScriptPath = scripts.path();
    TfAnalyseDatabase *w = open();
    ASSERT_TRUE(w);
    QApplication::processEvents();
    w->btnReport->click();
    EXPECT_EQ(shownOwner, w);
    EXPECT_TRUE(shownFile.endsWith(QLatin1String("_3.TXT"))) << shownFile.toStdString();

    // Cleared so that the owner noted for the first report cannot be taken for a second call.
    shownOwner = nullptr;
    // With no script path and a report location in a folder that does not exist, the report cannot
    // be written, and the viewer must then not be called.
    engine.ScriptPath.clear();
    engine.ReportLocation = scripts.filePath(QStringLiteral("no/such/folder"));
    w->btnReport->click();
    EXPECT_EQ(shownOwner, nullptr);
}

// A valid string of version 01 with no blocks, its checksum computed.
QString validQR()
{
    // The five zeros after 9001 hold the place of the checksum. The checksum is computed over this
    // draft, zeros included.
    const QString draft = QStringLiteral("90010000000334080614493512042836298353222046142633 22").remove(QLatin1Char(' '));
    // Keeps characters 0 to 3, puts the checksum in place of 4 to 8 and goes on from 9, so the
    // string keeps its length of 52.
    return draft.left(4) + ZWaveQR::checksum(draft) + draft.mid(9);
}

QColor textColour(const QLineEdit *edit)
{
    return edit->palette().color(QPalette::Text);
}

// One window goes through all the steps, so each must undo the colours of the step before: red
// after the valid string, then green and blue again after the invalid one.
TEST(DecodeQRCodeWindow, ColoursFollowEachDecode)
{
    ScopedConfigHome home;
    TfDecodeQRCode w;
    w.show();
    QApplication::processEvents();
    EXPECT_EQ(w.windowTitle(), QStringLiteral("Decode QR Code String"));

    struct Step
    {
        QString entry;
        const char *status;
        QColor statusColour;
        QColor typeColour;
        bool invalidType;
        const char *render;
    };
    const Step steps[] = {
        {validQR(), "VALID", QColor(0, 128, 0), QColor(0, 0, 255), false, "qr-valid.png"},
        {QStringLiteral("9001xyz"), "INVALID", QColor(255, 0, 0), QColor(255, 0, 0), true, "qr-invalid.png"},
        {validQR(), "VALID", QColor(0, 128, 0), QColor(0, 0, 255), false, "qr-valid-again.png"},
    };
    for (const Step &s : steps) {
        w.edBarcode->setText(s.entry);
        w.actDecodeExecute();
        EXPECT_EQ(w.edStatus->text(), QLatin1String(s.status));
        EXPECT_EQ(textColour(w.edStatus), s.statusColour) << s.status;
        EXPECT_EQ(textColour(w.edQRCodeType), s.typeColour) << s.status;
        // Compares two truth values, so it also checks that a valid string does not show the
        // invalid text.
        EXPECT_EQ(w.edQRCodeType->text() == QStringLiteral("Invalid QR Code Format"), s.invalidType);
        // The count is that of the whole entry, whether it is valid or not: 7 for "9001xyz".
        EXPECT_EQ(w.edNoOfDigits->text(), QString::number(s.entry.size()));
        EXPECT_FALSE(w.reDecode->toPlainText().isEmpty());
        EXPECT_EQ(w.edBarcode->selectedText(), s.entry);
        w.grab().save(renderPath(s.render));
    }

    // Decoding an empty entry blanks the results left by the last step, but still counts the
    // characters and shows 0.
    w.edBarcode->clear();
    w.actDecodeExecute();
    EXPECT_TRUE(w.reDecode->toPlainText().trimmed().isEmpty());
    EXPECT_TRUE(w.edStatus->text().isEmpty());
    EXPECT_TRUE(w.edQRCodeType->text().isEmpty());
    EXPECT_EQ(w.edNoOfDigits->text(), QStringLiteral("0"));

    w.edBarcode->setText(validQR());
    w.actDecodeExecute();
    // Clear differs from decoding an empty entry: the count becomes blank too, not 0.
    w.btnClear->click();
    EXPECT_TRUE(w.edBarcode->text().isEmpty());
    EXPECT_TRUE(w.edStatus->text().isEmpty());
    EXPECT_TRUE(w.edNoOfDigits->text().isEmpty());
}

TEST(DecodeQRCodeWindow, ScannedTextEndingInEnterDecodesAtOnce)
{
    ScopedConfigHome home;
    QString status;
    QString afterSecondScan;
    // The steps are handed over before Display is called, because Display returns only once the
    // window has been closed. The window is gone by then, so what it showed is copied into local
    // strings, and the last step has to close it.
    whenShown<TfDecodeQRCode>(fDecodeQRCode, [&](TfDecodeQRCode &w) {
        QTest::keyClicks(w.edBarcode, validQR());
        QTest::keyClick(w.edBarcode, Qt::Key_Return);
        status = w.edStatus->text();
        // The entry is selected: the next scan replaces it.
        QTest::keyClicks(w.edBarcode, QStringLiteral("9001"));
        QTest::keyClick(w.edBarcode, Qt::Key_Return);
        // A count of 4 shows that "9001" took the place of the first entry. Added to its end, it
        // would have given 52 + 4 = 56.
        afterSecondScan = w.edNoOfDigits->text();
        w.btnOK->click();
    });
    TfDecodeQRCode::Display();
    EXPECT_EQ(status, QStringLiteral("VALID"));
    EXPECT_EQ(afterSecondScan, QStringLiteral("4"));
    EXPECT_EQ(fDecodeQRCode, nullptr);
    // Closing the window also stores its placement, under the name of its global pointer.
    EXPECT_FALSE(PromptWindow::storedPlacement(QStringLiteral("fDecodeQRCode")).isEmpty());
}

} // namespace
