// The file prompts offscreen: the project collection window (a remembered project the
// collection lacks, Browse, Select and the name's date and version), the NVR parameter
// file window (memo, list, Browse's folder rule, OK) and the data file window (the path
// shortened, the full path returned), each through the station's prompts as well.

#include "dialogs/PromptFile.h"
#include "dialogs/PromptFileCollection.h"
#include "dialogs/PromptNEFFile.h"
#include "dialogs/QtOperatorPrompts.h"
#include "dialogs/SelectProject.h"

#include "common/QtPrinters.h"
#include "common/ScopedConfigHome.h"
#include "common/ScriptedPrompts.h"
#include "dialogs/PromptTestSupport.h"
#include "platform/KWMessageDlg.h"
#include "formats/CollectionBuilder.h"

#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTextEdit>
#include <QTreeWidget>

#include <gtest/gtest.h>

namespace {

using OP = OperatorPrompts;

// Where the renders go, to be looked at by hand.
QString renderPath(const char *name)
{
    return QDir::temp().filePath(QLatin1String(name));
}

// Base fixture for the three windows. Google Test builds a new fixture object for each test, so
// the temporary folder and the scripted answers start fresh and nothing leaks from one test to the
// next.
class FilePrompts : public ::testing::Test
{
protected:
    // A fatal failure here keeps the test body from running, so no test works with paths in a
    // folder that was not created.
    void SetUp() override { ASSERT_TRUE(dir.isValid()); }

    // Writes a file below the temporary folder and returns its full path, which the tests later
    // compare with what a window hands back. The open is checked with EXPECT because ASSERT cannot
    // be used in a function that returns a value.
    QString write(const QString &relative, const QByteArray &bytes)
    {
        const QString file = dir.filePath(relative);
        // QFile creates no folders, so a path such as Scripts/sub/Below.NEF needs its parents made
        // first.
        QDir().mkpath(QFileInfo(file).path());
        QFile f(file);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(bytes);
        return file;
    }

    // Builds a collection with one project per name, in the given order. The projects differ only
    // in their names, so a test can also address one by its row in the picker.
    QString collection(const QString &relative, const QList<QByteArray> &names)
    {
        CollectionBuilder b;
        for (const QByteArray &name : names) {
            ProjectBuilder p;
            p.projectName = name;
            p.programmerType = 9;
            p.flashPages = 3;
            b.projects.push_back(p);
        }
        return write(relative, b.bytes());
    }

    // Fills in just the title and the starting folder; the rest of the request keeps its defaults.
    static OP::FileRequest chooser(const QString &title, const QString &folder = {})
    {
        OP::FileRequest r;
        r.title = title;
        r.folder = folder;
        return r;
    }

    ScopedConfigHome home;
    QTemporaryDir dir;
    ScriptedPrompts boxes;
};

// --- the project collection window ---

class CollectionPrompt : public FilePrompts
{
protected:
    // The base set-up goes first because both collections are written into the folder it checks.
    void SetUp() override
    {
        FilePrompts::SetUp();
        // The first name carries a date and a version: 063019 reads as 30 June 2019, followed by
        // 1.2. "Other" has neither, and it sits in row 1 of the picker.
        bpc = collection(QStringLiteral("Units.BPC"), {"Blinky_063019_1.2", "Other"});
        second = collection(QStringLiteral("More.BPC"), {"Second_v"});
    }

    // Runs the window once with the fixture's project and chosenCollection as both the start
    // values and the results. The action must close the window, since Display returns only after
    // that; for the same reason it is armed before the call.
    bool display(std::function<void(TfPromptFileCoillectionDialog &)> act,
                 TfPromptFileCoillectionDialog::ProjectPicker picker = {})
    {
        whenShown<TfPromptFileCoillectionDialog>(fPromptFileCoillectionDialog, std::move(act));
        // Without a picker from the caller, a recording one stands in, so no second window opens.
        // It notes caption and file as "caption|file" and returns pickerAnswer.
        if (!picker)
            picker = [this](const QString &caption, const QString &file) -> std::optional<QString> {
                pickerCalls << caption + QLatin1Char('|') + file;
                return pickerAnswer;
            };
        return TfPromptFileCoillectionDialog::Display(QStringLiteral("Select a Project Collection and Project Name"),
                                                      QStringLiteral("Unit"), project, chosenCollection,
                                                      chooser(QStringLiteral("Select the Collection")),
                                                      QStringLiteral("Application"), QStringLiteral("Collection"),
                                                      boxes, picker);
    }

    QString bpc;
    QString second;
    QString project;
    QString chosenCollection;
    // Empty unless a test sets it, and an empty answer means that the picker was cancelled.
    std::optional<QString> pickerAnswer;
    QStringList pickerCalls;
};

TEST_F(CollectionPrompt, RememberedProjectShowsWithItsDateAndVersion)
{
    chosenCollection = bpc;
    project = QStringLiteral("Blinky_063019_1.2");
    EXPECT_TRUE(display([](TfPromptFileCoillectionDialog &d) {
        EXPECT_EQ(d.windowTitle(), QStringLiteral("Select a Project Collection and Project Name"));
        EXPECT_EQ(d.edScriptName->text(), QStringLiteral("Unit"));
        EXPECT_EQ(d.labSelectedCollection->text(), QStringLiteral("Collection"));
        EXPECT_EQ(d.labProjectName->text(), QStringLiteral("Application"));
        // The edit shows the file name alone, while chosenCollection keeps the full path.
        EXPECT_EQ(d.edProjectCollection->text(), QStringLiteral("Units.BPC"));
        EXPECT_EQ(d.edProject->text(), QStringLiteral("Blinky_063019_1.2"));
        EXPECT_TRUE(d.edDate->isVisible());
        // The expected text is built with the same locale and short format, so the check does not
        // depend on the regional settings of the machine.
        EXPECT_EQ(d.edDate->text(), QLocale().toString(QDate(2019, 6, 30), QLocale::ShortFormat));
        EXPECT_TRUE(d.edVersion->isVisible());
        EXPECT_EQ(d.edVersion->text(), QStringLiteral("1.2"));
        EXPECT_TRUE(d.btnSelectProject->isEnabled());
        EXPECT_TRUE(d.btnOK->isEnabled());
        d.grab().save(renderPath("collection-prompt.png"));
        d.btnOK->click();
    }));
    EXPECT_EQ(chosenCollection, bpc);
    EXPECT_EQ(project, QStringLiteral("Blinky_063019_1.2"));
    // The global window pointer is null again once Display has returned, so a later whenShown on
    // it cannot meet the closed window.
    EXPECT_EQ(fPromptFileCoillectionDialog, nullptr);
}

TEST_F(CollectionPrompt, ProjectTheCollectionLacksStaysOutUntilSelected)
{
    chosenCollection = bpc;
    // This project exists only in More.BPC, so Units.BPC cannot confirm it and the window starts
    // with the project empty instead of showing a stale name.
    project = QStringLiteral("Second_v");
    pickerAnswer = QStringLiteral("Other");
    EXPECT_TRUE(display([](TfPromptFileCoillectionDialog &d) {
        EXPECT_EQ(d.edProject->text(), QString());
        EXPECT_FALSE(d.btnOK->isEnabled());
        EXPECT_FALSE(d.edDate->isVisible());
        EXPECT_FALSE(d.edVersion->isVisible());
        d.btnOK->click(); // disabled: nothing happens
        EXPECT_TRUE(d.isVisible());
        d.btnSelectProject->click();
        // The picker's answer is already in place when click() returns, so the result can be
        // checked on the next line.
        EXPECT_EQ(d.edProject->text(), QStringLiteral("Other"));
        EXPECT_TRUE(d.btnOK->isEnabled());
        d.btnOK->click();
    }));
    // Exactly one call, with the project label set into the caption and the full path of the
    // collection. The two blanks before the quote are part of the caption.
    EXPECT_EQ(pickerCalls, QStringList{QStringLiteral("Select the  'Application'|") + bpc});
    EXPECT_EQ(project, QStringLiteral("Other"));
    EXPECT_EQ(chosenCollection, bpc);
}

TEST_F(CollectionPrompt, BrowseEmptiesTheProject)
{
    chosenCollection = bpc;
    project = QStringLiteral("Blinky_063019_1.2");
    // The answers are used up in order: the first Browse click is cancelled, the second one gets
    // More.BPC.
    boxes.answerFile(std::nullopt, QStringLiteral("Select the Collection")).answerFile(second);
    EXPECT_FALSE(display([](TfPromptFileCoillectionDialog &d) {
        d.btnBrowse->click(); // cancelled: nothing changes
        EXPECT_EQ(d.edProject->text(), QStringLiteral("Blinky_063019_1.2"));
        d.btnBrowse->click();
        EXPECT_EQ(d.edProjectCollection->text(), QStringLiteral("More.BPC"));
        EXPECT_EQ(d.edProjectCollection->toolTip(), d.State().collection());
        // A project belongs to its collection, so choosing another file clears the name along with
        // its date, and OK stays off until a project is selected again.
        EXPECT_EQ(d.edProject->text(), QString());
        EXPECT_FALSE(d.edDate->isVisible());
        EXPECT_FALSE(d.btnOK->isEnabled());
        d.btnCancel->click();
    }));
    EXPECT_EQ(project, QStringLiteral("Blinky_063019_1.2")) << "Cancel leaves the choice as it came";
    // The window had already switched to More.BPC, yet the caller's variable still holds
    // Units.BPC: choices made in the window are handed over only by OK.
    EXPECT_EQ(chosenCollection, bpc);
}

TEST_F(CollectionPrompt, SelectWaitsForACollectionAndAPickerCancelKeepsTheProject)
{
    // Both start values are still empty in this first run. Closing with reject() gives the same
    // false result as the Cancel button.
    EXPECT_FALSE(display([](TfPromptFileCoillectionDialog &d) {
        EXPECT_FALSE(d.btnSelectProject->isEnabled()) << "no collection yet";
        d.reject();
    }));
    chosenCollection = bpc;
    project = QStringLiteral("Other");
    EXPECT_TRUE(display([](TfPromptFileCoillectionDialog &d) {
        d.btnSelectProject->click(); // the picker cancelled
        EXPECT_EQ(d.edProject->text(), QStringLiteral("Other"));
        d.btnOK->click();
    }));
    // The first window never reached the picker, so the single call comes from the second one.
    // There pickerAnswer is empty, which leaves "Other" standing.
    EXPECT_EQ(pickerCalls.size(), 1);
    EXPECT_EQ(project, QStringLiteral("Other"));
}

TEST_F(CollectionPrompt, SelectOpensTheStationPicker)
{
    chosenCollection = bpc;
    bool picked = false;
    whenShown<TfPromptFileCoillectionDialog>(fPromptFileCoillectionDialog, [&picked](TfPromptFileCoillectionDialog &d) {
        // Armed inside the outer action and before the click, because click() does not return
        // until the picker has closed.
        whenShown<TfSelectProject>(fSelectProject, [&picked](TfSelectProject &picker) {
            picked = true;
            EXPECT_EQ(picker.windowTitle(), QStringLiteral("Select the  'Application'"));
            ASSERT_EQ(picker.lvProjects->topLevelItemCount(), 2);
            // The old selection is dropped first, so that row 1 is the only one selected when OK
            // is clicked.
            picker.lvProjects->clearSelection();
            picker.lvProjects->topLevelItem(1)->setSelected(true);
            picker.btnOK->click();
        });
        d.btnSelectProject->click();
        EXPECT_EQ(d.edProject->text(), QStringLiteral("Other"));
        d.btnOK->click();
    });
    // No picker is passed here, so Display falls back on its default one, the TfSelectProject
    // window.
    EXPECT_TRUE(TfPromptFileCoillectionDialog::Display(QStringLiteral("C"), QStringLiteral("Unit"), project,
                                                       chosenCollection, chooser(QStringLiteral("T")),
                                                       QStringLiteral("Application"), QStringLiteral("L"), boxes));
    // Shows that the inner action really ran; without this check a picker that never opened would
    // be harder to tell from one with a wrong answer.
    EXPECT_TRUE(picked);
    EXPECT_EQ(project, QStringLiteral("Other"));
}

// --- the NVR parameter file window ---

class NvrPrompt : public FilePrompts
{
protected:
    // Prepares three files around the window's two rules: what counts as an import, and which
    // folder a browsed file may come from.
    void SetUp() override
    {
        FilePrompts::SetUp();
        scripts = dir.filePath(QStringLiteral("Scripts"));
        // Two parameters are present, but both have Import=0, so nothing is left to import
        // although Count says 2.
        nothing = write(QStringLiteral("Scripts/Nothing.NEF"),
                        "[NVR]\r\nCount=2\r\n[NVR Param 0]\r\nImport=0\r\nName=A\r\n[NVR Param 1]\r\nImport=0\r\n");
        // The sections jump from 0 to 2 and there is no Count, so the reader may neither stop at
        // the gap nor rely on a count.
        some = write(QStringLiteral("Scripts/Some.NEF"),
                     "[NVR Param 0]\r\nImport=1\r\nName=Region\r\nValue=EU\r\n"
                     "[NVR Param 2]\r\nImport=1\r\nName=Power\r\nValue=7\r\n");
        // A valid file with one import. Only its place, one level below the Scripts folder, makes
        // it unacceptable.
        below = write(QStringLiteral("Scripts/sub/Below.NEF"), "[NVR Param 0]\r\nImport=1\r\nName=X\r\n");
    }

    // Opens the window on the given initial file, with Scripts as the chooser's folder. The result
    // goes to fileName, separate from the initial file, so a test can see whether it was written.
    bool display(const QString &initial, std::function<void(TfPromptNEFFiledialog &)> act)
    {
        whenShown<TfPromptNEFFiledialog>(fPromptNEFFiledialog, std::move(act));
        return TfPromptNEFFiledialog::Display(QStringLiteral("Unit"), chooser(QStringLiteral("Select the NVR Export File"), scripts),
                                              fileName, initial, boxes);
    }

    // Turns the list into "name=value" texts in display order, so one comparison covers the count,
    // the order and both columns.
    static QStringList rows(const TfPromptNEFFiledialog &d)
    {
        QStringList out;
        for (int i = 0; i < d.lv->topLevelItemCount(); ++i)
            out << d.lv->topLevelItem(i)->text(0) + QLatin1Char('=') + d.lv->topLevelItem(i)->text(1);
        return out;
    }

    QString scripts;
    QString nothing;
    QString some;
    QString below;
    // A marker rather than an empty text, so that a cancel which clears the name would be noticed.
    QString fileName = QStringLiteral("unchanged");
};

TEST_F(NvrPrompt, FileWithoutImportsShowsTheMemoAndCanBeChosen)
{
    EXPECT_TRUE(display(nothing, [](TfPromptNEFFiledialog &d) {
        EXPECT_EQ(d.windowTitle(), QStringLiteral("Select an NVR Parameter File to import custom parameter values"));
        EXPECT_EQ(d.edScriptName->text(), QStringLiteral("Unit"));
        EXPECT_EQ(d.edNEFFileName->text(), QStringLiteral("Nothing.NEF"));
        // The list and the memo take turns: with no imports the memo explains why, otherwise the
        // list shows the values.
        EXPECT_FALSE(d.lv->isVisible());
        EXPECT_TRUE(d.memEmpty->isVisible());
        EXPECT_EQ(d.memEmpty->toPlainText(), QStringLiteral("The selected NVR Parameter File is empty.\n"
                                                            "No NVR Parameters will be imported from this file!"));
        EXPECT_EQ(d.memEmpty->palette().color(QPalette::Text), QColor(Qt::black));
        // Importing nothing is a valid choice. Only a file that cannot be found turns OK off.
        EXPECT_TRUE(d.btnOK->isEnabled());
        EXPECT_EQ(d.focusWidget(), d.btnBrowse);
        d.btnOK->click();
    }));
    EXPECT_EQ(fileName, nothing);
}

TEST_F(NvrPrompt, MissingFileIsRedUntilAFileIsBrowsed)
{
    const QString missing = scripts + QStringLiteral("/Gone.NEF");
    // Scripted in the order the window asks: the first Browse gets the sub-folder file, the error
    // box is acknowledged, and the second Browse gets a file directly in Scripts.
    boxes.answerFile(below, QStringLiteral("Select the NVR Export File"))
        .answerMessage(mrOk, QStringLiteral("Invalid 'NVR parameter file' selection!"))
        .answerFile(some);
    EXPECT_TRUE(display(missing, [&](TfPromptNEFFiledialog &d) {
        EXPECT_EQ(d.memEmpty->toPlainText(), QStringLiteral("NEF File not found - ") + missing);
        EXPECT_EQ(d.memEmpty->palette().color(QPalette::Text), QColor(Qt::red));
        EXPECT_FALSE(d.btnOK->isEnabled());
        d.btnBrowse->click(); // a sub-folder: refused with the error box
        EXPECT_FALSE(d.btnOK->isEnabled());
        // The refused file leaves no trace: the edit still points at the missing one, so OK has to
        // stay off.
        EXPECT_EQ(d.edNEFFileName->toolTip(), missing);
        d.btnBrowse->click();
        EXPECT_TRUE(d.lv->isVisible());
        EXPECT_FALSE(d.memEmpty->isVisible());
        // Param 0 and Param 2 appear one after the other; the missing Param 1 leaves no empty row.
        EXPECT_EQ(rows(d), (QStringList{QStringLiteral("Region=EU"), QStringLiteral("Power=7")}));
        EXPECT_EQ(d.edNEFFileName->text(), QStringLiteral("Some.NEF"));
        EXPECT_TRUE(d.btnOK->isEnabled());
        d.grab().save(renderPath("nvr-file-prompt.png"));
        d.btnOK->click();
    }));
    EXPECT_EQ(fileName, some);
    // Index 1 is the message box, between the two file choosers at 0 and 2.
    EXPECT_EQ(boxes.asked().at(1).type, OP::MessageType::Error);
}

TEST_F(NvrPrompt, CancelChoosesNothing)
{
    EXPECT_FALSE(display(some, [](TfPromptNEFFiledialog &d) { d.btnCancel->click(); }));
    // Closing the window without the button must count as a cancel too.
    EXPECT_FALSE(display(some, [](TfPromptNEFFiledialog &d) { d.reject(); }));
    EXPECT_EQ(fileName, QStringLiteral("unchanged"));
}

// --- the data file window ---

TEST_F(FilePrompts, DataFileShowsTheShortenedPathAndReturnsTheFullOne)
{
    // Long enough that it cannot fit into the edit, which forces the shortening. The file is never
    // written.
    const QString deep = dir.filePath(QStringLiteral("a-rather-long-folder-name/another-long-folder/yet-another-folder/"
                                                     "and-one-more/unit-firmware.hex"));
    QString file = deep; // remembered, and not there: offered all the same
    whenShown<TfPromptFileDialog>(fPromptFileDialog, [&](TfPromptFileDialog &d) {
        EXPECT_EQ(d.windowTitle(), QStringLiteral("Select a File to Program"));
        EXPECT_EQ(d.edScriptName->text(), QStringLiteral("Unit"));
        EXPECT_EQ(d.labDesc->text(), QStringLiteral("FIRMWARE"));
        EXPECT_EQ(d.edProjectFile->toolTip(), deep);
        // The shown text is only a view: the middle gives way to "..." while the file name at the
        // end stays readable. The tooltip keeps the full path.
        EXPECT_NE(d.edProjectFile->text(), deep);
        EXPECT_TRUE(d.edProjectFile->text().contains(QStringLiteral("...")));
        EXPECT_TRUE(d.edProjectFile->text().endsWith(QStringLiteral("/unit-firmware.hex")));
        // Measured with the edit's own font, so the check holds for whatever font and width the
        // platform gives.
        EXPECT_LE(d.edProjectFile->fontMetrics().horizontalAdvance(d.edProjectFile->text()),
                  d.edProjectFile->width());
        EXPECT_TRUE(d.btnOK->isEnabled());
        d.grab().save(renderPath("data-file-prompt.png"));
        d.btnOK->click();
    });
    EXPECT_TRUE(TfPromptFileDialog::Display(QStringLiteral("Select a File to Program"), QStringLiteral("Unit"), file,
                                            chooser(QStringLiteral("Select File")), QStringLiteral("FIRMWARE"), boxes));
    // The result must come from the stored path and not from the edit, whose text holds the "..."
    // form.
    EXPECT_EQ(file, deep);
}

TEST_F(FilePrompts, DataFileBrowseAndEmptyStart)
{
    const QString chosen = write(QStringLiteral("b.hex"), ":00000001FF\r\n");
    QString file;
    boxes.answerFile(chosen, QStringLiteral("Select File"));
    whenShown<TfPromptFileDialog>(fPromptFileDialog, [&](TfPromptFileDialog &d) {
        // With no remembered file there is nothing to accept, so OK waits for Browse.
        EXPECT_FALSE(d.btnOK->isEnabled());
        EXPECT_EQ(d.edProjectFile->text(), QString());
        d.btnBrowse->click();
        EXPECT_EQ(d.edProjectFile->toolTip(), chosen);
        EXPECT_TRUE(d.btnOK->isEnabled());
        d.btnOK->click();
    });
    EXPECT_TRUE(TfPromptFileDialog::Display(QStringLiteral("C"), QStringLiteral("Unit"), file,
                                            chooser(QStringLiteral("Select File")), QStringLiteral("K"), boxes));
    EXPECT_EQ(file, chosen);

    // A start value that is no real path shows that Cancel hands the caller's text back untouched.
    QString kept = QStringLiteral("kept");
    whenShown<TfPromptFileDialog>(fPromptFileDialog, [](TfPromptFileDialog &d) { d.btnCancel->click(); });
    EXPECT_FALSE(TfPromptFileDialog::Display(QStringLiteral("C"), QStringLiteral("Unit"), kept,
                                             chooser(QStringLiteral("Select File")), QStringLiteral("K"), boxes));
    EXPECT_EQ(kept, QStringLiteral("kept"));
}

// --- the station's prompts open the windows ---

TEST_F(CollectionPrompt, StationPromptsOpenTheWindows)
{
    // The real prompts take the place of the scripted boxes here, so these calls check that the
    // request fields reach the windows and that the answers come back.
    QtOperatorPrompts station;

    OP::CollectionRequest collectionRequest;
    collectionRequest.caption = QStringLiteral("Pick");
    collectionRequest.collection = bpc;
    collectionRequest.project = QStringLiteral("Other");
    whenShown<TfPromptFileCoillectionDialog>(fPromptFileCoillectionDialog, [](TfPromptFileCoillectionDialog &d) {
        EXPECT_EQ(d.windowTitle(), QStringLiteral("Pick"));
        d.btnOK->click();
    });
    // OK without any change returns the remembered pair, collection and project together.
    EXPECT_EQ(station.askCollection(collectionRequest), (std::optional<OP::CollectionAnswer>({bpc, QStringLiteral("Other")})));

    OP::NvrFileRequest nvrRequest;
    nvrRequest.scriptName = QStringLiteral("Unit");
    // A file with no parameters at all can still be accepted with OK, and its path is the answer.
    nvrRequest.initialFile = write(QStringLiteral("Unit.NEF"), "[NVR]\r\nCount=0\r\n");
    whenShown<TfPromptNEFFiledialog>(fPromptNEFFiledialog, [](TfPromptNEFFiledialog &d) { d.btnOK->click(); });
    EXPECT_EQ(station.askNvrFile(nvrRequest), std::optional<QString>(nvrRequest.initialFile));

    OP::DataFileRequest dataRequest;
    dataRequest.caption = QStringLiteral("Data");
    // This path is outside the temporary folder and was never created by the test; the window
    // offers it unchecked and returns it as it came.
    dataRequest.file = QStringLiteral("/remembered/file.hex");
    whenShown<TfPromptFileDialog>(fPromptFileDialog, [](TfPromptFileDialog &d) {
        EXPECT_EQ(d.windowTitle(), QStringLiteral("Data"));
        d.btnOK->click();
    });
    EXPECT_EQ(station.askDataFile(dataRequest), std::optional<QString>(QStringLiteral("/remembered/file.hex")));
    // The action is armed again for the second call. Cancel has to come back as no answer at all,
    // even though the request holds a file.
    whenShown<TfPromptFileDialog>(fPromptFileDialog, [](TfPromptFileDialog &d) { d.btnCancel->click(); });
    EXPECT_EQ(station.askDataFile(dataRequest), std::nullopt);
}

} // namespace
