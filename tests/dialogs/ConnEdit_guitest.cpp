// The connection-string dialog offscreen: which source a string opens, what OK returns,
// the masked password, and the builder's strings.

#include "dialogs/ConnEdit.h"

#include "common/QtPrinters.h"
#include "common/ScriptedPrompts.h"
#include "PromptTestSupport.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>

namespace {

// Takes the default folder from ConnEditState itself, so the expected paths hold on whatever
// machine the tests run. QDir::filePath only joins the names; the file need not exist.
QString inDataFolder(const QString &name)
{
    return QDir(ConnEditState::defaultDataLinkFolder()).filePath(name);
}

// Opens each string in a fresh state and reads it back without an edit. result() has to equal the
// opened string in each case, password included, while dataLinkFile() and connectionText() give
// what the dialog would show.
TEST(ConnEditState, OpeningChoosesTheSourceAndOkReturnsIt)
{
    // Lies outside the default folder, so the state has to show the full path. line1.udl lies
    // inside it and is shown by its bare name, yet both come back from result() with their folder.
    const QString elsewhere = QStringLiteral("/srv/links/plant.udl");
    struct Case
    {
        QString opened;
        ConnEditState::Source source;
        // Empty for a connection string, just as shownText is empty for a data link: the source
        // that was not opened shows nothing. A null QString from {} compares equal to an empty
        // one.
        QString shownFile;
        QString shownText;
        QString result;
    } cases[] = {
        {QStringLiteral("FILE NAME=") + inDataFolder(QStringLiteral("line1.udl")),
         ConnEditState::Source::DataLinkFile, QStringLiteral("line1.udl"), {},
         QStringLiteral("FILE NAME=") + inDataFolder(QStringLiteral("line1.udl"))},
        {QStringLiteral("FILE NAME=") + elsewhere, ConnEditState::Source::DataLinkFile, elsewhere, {},
         QStringLiteral("FILE NAME=") + elsewhere},
        {QStringLiteral("Provider=SQLite;Data Source=/var/db/a.sqlite;"), ConnEditState::Source::ConnectionString, {},
         QStringLiteral("Provider=SQLite;Data Source=/var/db/a.sqlite;"),
         QStringLiteral("Provider=SQLite;Data Source=/var/db/a.sqlite;")},
        // "file name=" in lower case is no data link (the key is written in upper case).
        {QStringLiteral("file name=x.udl"), ConnEditState::Source::ConnectionString, {},
         QStringLiteral("file name=x.udl"), QStringLiteral("file name=x.udl")},
        {QStringLiteral("Provider=PostgreSQL;Data Source=db1;Password=s3cret;User ID=op"),
         ConnEditState::Source::ConnectionString, {},
         QStringLiteral("Provider=PostgreSQL;Data Source=db1;Password=****;User ID=op"),
         QStringLiteral("Provider=PostgreSQL;Data Source=db1;Password=s3cret;User ID=op")},
    };
    for (const Case &c : cases) {
        const ConnEditState state(c.opened);
        EXPECT_EQ(state.source(), c.source) << c.opened.toStdString();
        EXPECT_EQ(state.dataLinkFile(), c.shownFile) << c.opened.toStdString();
        EXPECT_EQ(state.connectionText(), c.shownText) << c.opened.toStdString();
        EXPECT_EQ(state.result(), c.result) << c.opened.toStdString();
    }
}

// result() follows the source chosen now, not the string the state was opened with.
TEST(ConnEditState, DataLinkResultsAndAnEditedPassword)
{
    ConnEditState state(QStringLiteral("Provider=PostgreSQL;Data Source=db1;Password=s3cret;"));
    state.setSource(ConnEditState::Source::DataLinkFile);
    state.setDataLinkFile(QStringLiteral("plant.udl"));
    // The bare name plant.udl gets the default folder put back in front, the reverse of the
    // shortening done on opening.
    EXPECT_EQ(state.result(), QStringLiteral("FILE NAME=") + inDataFolder(QStringLiteral("plant.udl")));
    // A name of blanks counts as no file. The result is then empty rather than a FILE NAME= entry
    // that points at the folder alone.
    state.setDataLinkFile(QStringLiteral("  "));
    EXPECT_EQ(state.result(), QString());

    // A password typed over the mask is the new one.
    state.setSource(ConnEditState::Source::ConnectionString);
    // The text no longer holds the mask, so the s3cret kept from the opening must not be put back
    // in place of "other".
    state.setConnectionText(QStringLiteral("Provider=PostgreSQL;Data Source=db1;Password=other;"));
    EXPECT_EQ(state.result(), QStringLiteral("Provider=PostgreSQL;Data Source=db1;Password=other;"));
}

// Checks both directions: parts to string, then string to parts and back to the same string.
TEST(ConnectionParts, BuildsAndReadsTheTwoProviders)
{
    struct Case
    {
        // The values stand in the order provider, file, host, port, database, user, password. Port
        // 0 means no port: the third case gives Data Source=/run/postgresql with no ":0" after it,
        // and its empty user and password leave out their keys altogether.
        ConnectionParts parts;
        QString string;
    } cases[] = {
        {{ConnectionParts::Provider::SQLite, QStringLiteral("/var/db/line.sqlite"), {}, 0, {}, {}, {}},
         QStringLiteral("Provider=SQLite;Data Source=/var/db/line.sqlite;")},
        {{ConnectionParts::Provider::PostgreSQL, {}, QStringLiteral("dbhost"), 5433, QStringLiteral("corvane"),
          QStringLiteral("station"), QStringLiteral("pw")},
         QStringLiteral("Provider=PostgreSQL;Data Source=dbhost:5433;Initial Catalog=corvane;User ID=station;"
                        "Password=pw;")},
        {{ConnectionParts::Provider::PostgreSQL, {}, QStringLiteral("/run/postgresql"), 0, QStringLiteral("c"), {}, {}},
         QStringLiteral("Provider=PostgreSQL;Data Source=/run/postgresql;Initial Catalog=c;")},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(c.parts.toString(), c.string);
        // Catches a part lost in reading. For dbhost:5433 the port has to be split from the host
        // and joined to it again to give the same text.
        EXPECT_EQ(ConnectionParts::fromString(c.string).toString(), c.string);
        // An empty user and password are no problem, as the third case shows.
        EXPECT_TRUE(c.parts.problem().isEmpty()) << c.string.toStdString();
    }
    ConnectionParts bad;
    // A semicolon separates the entries of a connection string, so a file name that contains one
    // has to be reported, as has the empty name below.
    bad.file = QStringLiteral("a;b.sqlite");
    EXPECT_FALSE(bad.problem().isEmpty());
    bad.file.clear();
    EXPECT_FALSE(bad.problem().isEmpty());
}

TEST(TConnEditForm, ADataLinkStringOpensTheDataLinkChoice)
{
    // The file is on disk before the form is built, because the test later looks for it among the
    // entries of the form's list.
    QFile link(inDataFolder(QStringLiteral("station.udl")));
    ASSERT_TRUE(link.open(QIODevice::WriteOnly));
    link.write("[oledb]\r\nProvider=SQLite;Data Source=x.sqlite\r\n");
    // Closing flushes the text, so the form meets a complete file.
    link.close();

    TConnEditForm form(QStringLiteral("FILE NAME=") + inDataFolder(QStringLiteral("station.udl")));
    EXPECT_EQ(form.windowTitle(), QStringLiteral("ADO Connection Properties"));
    EXPECT_TRUE(form.rbUseDataLinkFile->isChecked());
    EXPECT_EQ(form.cbDataLinkFile->currentText(), QStringLiteral("station.udl"));
    // findText gives -1 for a missing entry. currentText alone would not prove that the file is in
    // the list, since an editable box can show text that is no entry.
    EXPECT_GE(form.cbDataLinkFile->findText(QStringLiteral("station.udl")), 0);
    EXPECT_TRUE(form.cbDataLinkFile->isEnabled());
    EXPECT_TRUE(form.btnBrowse->isEnabled());
    EXPECT_FALSE(form.edConnectionString->isEnabled());
    EXPECT_FALSE(form.btnBuild->isEnabled());

    // setChecked emits toggled but not clicked, so the form has to switch its controls on the
    // change of state, not only on a mouse click.
    form.rbUseConnectionString->setChecked(true);
    EXPECT_FALSE(form.cbDataLinkFile->isEnabled());
    EXPECT_TRUE(form.edConnectionString->isEnabled());
    EXPECT_TRUE(form.btnBuild->isEnabled());
    form.edConnectionString->setText(QStringLiteral("Provider=SQLite;Data Source=y.sqlite;"));
    EXPECT_EQ(form.Result(), QStringLiteral("Provider=SQLite;Data Source=y.sqlite;"));
    // The file was made in the default folder itself, not in a temporary one, so nothing else
    // would clear it away.
    QFile::remove(link.fileName());
}

TEST(TConnEditForm, BrowseShowsAFileOfTheDefaultFolderWithoutItsFolder)
{
    ScriptedPrompts prompts;
    // The answer has to be in place before the click, because click() runs the connected slot
    // before it returns.
    prompts.answerFile(inDataFolder(QStringLiteral("other.udl")), QStringLiteral("Data Link"));
    TConnEditForm form(QStringLiteral("FILE NAME=/srv/a.udl"));
    form.btnBrowse->click();
    EXPECT_EQ(form.cbDataLinkFile->currentText(), QStringLiteral("other.udl"));
    // The box shows the bare name, but the result carries the full path, and nothing of the
    // /srv/a.udl the form was opened with remains.
    EXPECT_EQ(form.Result(), QStringLiteral("FILE NAME=") + inDataFolder(QStringLiteral("other.udl")));
}

TEST(TConnEditForm, ThePasswordStaysMaskedThroughTheBuilder)
{
    TConnEditForm form(QStringLiteral("Provider=PostgreSQL;Data Source=db1;Initial Catalog=c;Password=s3cret;"));
    EXPECT_FALSE(form.edConnectionString->text().contains(QLatin1String("s3cret")));
    EXPECT_TRUE(form.edConnectionString->text().contains(QLatin1String("Password=****")));
    QString seen;
    // Takes the place of the builder window: it records the string it is handed and answers with
    // another host and password.
    form.buildConnectionString = [&seen](const QString &current) -> std::optional<QString> {
        seen = current;
        return QStringLiteral("Provider=PostgreSQL;Data Source=db2;Initial Catalog=c;Password=n3w;");
    };
    form.btnBuild->click();
    // The builder has to get the real password. With the masked text it would hand back **** as if
    // that were the password.
    EXPECT_EQ(seen, QStringLiteral("Provider=PostgreSQL;Data Source=db1;Initial Catalog=c;Password=s3cret;"));
    EXPECT_EQ(form.edConnectionString->text(),
              QStringLiteral("Provider=PostgreSQL;Data Source=db2;Initial Catalog=c;Password=****;"));
    // A tool tip could show the full string even while the edit field masks it, so those of all
    // child widgets are searched for the new password.
    for (QWidget *w : form.findChildren<QWidget *>())
        EXPECT_FALSE(w->toolTip().contains(QLatin1String("n3w"))) << w->metaObject()->className();
    EXPECT_EQ(form.Result(), QStringLiteral("Provider=PostgreSQL;Data Source=db2;Initial Catalog=c;Password=n3w;"));
    form.grab().save(QStringLiteral("/tmp/corvane-conn-edit.png"));
}

TEST(TConnBuildForm, MasksThePasswordAndRefusesIncompleteParts)
{
    TConnBuildForm form(ConnectionParts::fromString(
        QStringLiteral("Provider=PostgreSQL;Data Source=db1:5433;Initial Catalog=c;User ID=u;Password=pw;")));
    EXPECT_EQ(form.edPassword->echoMode(), QLineEdit::Password);
    // The port is split off: db1:5433 shows only db1 as the host.
    EXPECT_EQ(form.edHost->text(), QStringLiteral("db1"));
    EXPECT_TRUE(form.btnOK->isEnabled());
    // A PostgreSQL connection without a database is incomplete, which alone is enough to disable
    // OK.
    form.edDatabase->clear();
    EXPECT_FALSE(form.btnOK->isEnabled());
    // Index 0 is SQLite, as the string from Parts() below shows.
    form.cbProvider->setCurrentIndex(0);
    EXPECT_FALSE(form.btnOK->isEnabled()); // no file yet
    form.edFile->setText(QStringLiteral("/var/db/a.sqlite"));
    EXPECT_TRUE(form.btnOK->isEnabled());
    // The host, user and password given at the start must not reach the SQLite string.
    EXPECT_EQ(form.Parts().toString(), QStringLiteral("Provider=SQLite;Data Source=/var/db/a.sqlite;"));
    form.grab().save(QStringLiteral("/tmp/corvane-conn-build.png"));
}

TEST(EditConnectionString, OkWithAChangeCancelAndOkWithoutOne)
{
    const QString original = QStringLiteral("Provider=SQLite;Data Source=a.sqlite;");
    struct Case
    {
        const char *name;
        std::function<void(TConnEditForm &)> act;
        // The value EditConnectionString returns. It is false both for Cancel and for an OK that
        // leaves the string as it was.
        bool changed;
        QString after;
    } cases[] = {
        {"ok with a change",
         [](TConnEditForm &f) {
             f.edConnectionString->setText(QStringLiteral("Provider=SQLite;Data Source=b.sqlite;"));
             f.btnOK->click();
         },
         true, QStringLiteral("Provider=SQLite;Data Source=b.sqlite;")},
        {"cancel",
         [](TConnEditForm &f) {
             f.edConnectionString->setText(QStringLiteral("Provider=SQLite;Data Source=c.sqlite;"));
             f.btnCancel->click();
         },
         false, original},
        {"ok unchanged", [](TConnEditForm &f) { f.btnOK->click(); }, false, original},
    };
    for (const Case &c : cases) {
        // A fresh copy for each case, since EditConnectionString writes an accepted change into
        // its argument.
        QString s = original;
        // Has to be arranged first: EditConnectionString does not return until the dialog closes,
        // and each act ends with the click that closes it.
        whenModal<TConnEditForm>(c.act);
        EXPECT_EQ(EditConnectionString(s), c.changed) << c.name;
        EXPECT_EQ(s, c.after) << c.name;
    }
}

} // namespace
