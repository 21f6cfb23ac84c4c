// The table and field picker offscreen on a seeded SQLite file.

#include "dialogs/DbSelect.h"

#include "common/QtPrinters.h"
#include "PromptTestSupport.h"

#include <QPushButton>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTreeWidget>
#include <QUuid>

#include <gtest/gtest.h>

namespace {

// Seeds a SQLite file with tables in mixed case, a view and a system table, and leaves its
// connection string for the tests. Each test gets a new folder, which QTemporaryDir deletes
// afterwards.
class DbSelectFixture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        const QString file = dir.filePath(QStringLiteral("picker.sqlite"));
        // Qt keeps connections by name for the whole process, so a unique name avoids replacing
        // one that is already registered.
        const QString name = QUuid::createUuid().toString();
        {
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
            db.setDatabaseName(file);
            ASSERT_TRUE(db.open());
            QSqlQuery q(db);
            // AUTOINCREMENT makes SQLite keep its own sqlite_sequence table.
            ASSERT_TRUE(q.exec(QStringLiteral(
                "CREATE TABLE ProgStatus (Id INTEGER PRIMARY KEY AUTOINCREMENT, Serial VARCHAR(20), Status TEXT)")));
            ASSERT_TRUE(q.exec(QStringLiteral("INSERT INTO ProgStatus (Serial) VALUES ('1')")));
            ASSERT_TRUE(q.exec(QStringLiteral("CREATE TABLE MACAddress (ID INTEGER, MAC_Address VARCHAR(30))")));
            // The lower-case name tests the sort: compared by character code, alpha would come
            // after MACAddress and ProgStatus.
            ASSERT_TRUE(q.exec(QStringLiteral("CREATE TABLE alpha (a INTEGER)")));
            ASSERT_TRUE(q.exec(QStringLiteral("CREATE VIEW Passed AS SELECT * FROM ProgStatus")));
            db.close();
        }
        // Has to come after the inner block. db and q must be gone by then, or Qt warns that the
        // connection is still in use and its queries stop working.
        QSqlDatabase::removeDatabase(name);
        connectionString = QStringLiteral("Provider=SQLite;Data Source=%1;").arg(file);
    }

    // Only the direct children, in the order shown, so one comparison checks both the names and
    // their sorting.
    static QStringList children(const QTreeWidgetItem *item)
    {
        QStringList texts;
        for (int i = 0; i < item->childCount(); ++i)
            texts << item->child(i)->text(0);
        return texts;
    }

    // Gives nullptr when the tree has no root, as after a failed connection, or no table of
    // exactly that name. The callers assert on it before use.
    static QTreeWidgetItem *table(TfDbSelect &form, const QString &name)
    {
        QTreeWidgetItem *root = form.tvAliases->topLevelItem(0);
        for (int i = 0; root && i < root->childCount(); ++i)
            if (root->child(i)->text(0) == name)
                return root->child(i);
        return nullptr;
    }

    QTemporaryDir dir;
    QString connectionString;
};

TEST_F(DbSelectFixture, ListsSortedTablesAndReturnsTableDotField)
{
    QString result = QStringLiteral("untouched");
    // Arranged before Display is called, because Display blocks until the dialog closes.
    whenModal<TfDbSelect>([](TfDbSelect &form) {
        EXPECT_EQ(form.windowTitle(), QStringLiteral("Select a field to retrieve dynamic data from"));
        QTreeWidgetItem *root = form.tvAliases->topLevelItem(0);
        ASSERT_NE(root, nullptr);
        EXPECT_EQ(root->text(0), QStringLiteral("Tables"));
        EXPECT_TRUE(root->isExpanded());
        // No system table, no view, sorted without regard to case.
        EXPECT_EQ(children(root), (QStringList{QStringLiteral("alpha"), QStringLiteral("MACAddress"),
                                               QStringLiteral("ProgStatus")}));
        QTreeWidgetItem *progStatus = table(form, QStringLiteral("ProgStatus"));
        ASSERT_NE(progStatus, nullptr);
        // An unopened table holds one placeholder child, which lets the tree offer to expand it.
        // Expanding puts the real fields in its place.
        EXPECT_EQ(children(progStatus), QStringList{QStringLiteral("Fields")});
        form.tvAliases->setCurrentItem(progStatus);
        EXPECT_FALSE(form.btnOK->isEnabled()); // a table is no field

        // Opened twice: its fields once, in the table's order.
        progStatus->setExpanded(true);
        progStatus->setExpanded(false);
        progStatus->setExpanded(true);
        EXPECT_EQ(children(progStatus),
                  (QStringList{QStringLiteral("Id"), QStringLiteral("Serial"), QStringLiteral("Status")}));
        // Child 1 is Serial, after Id at 0, so the result expected below is ProgStatus.Serial.
        form.tvAliases->setCurrentItem(progStatus->child(1));
        EXPECT_TRUE(form.btnOK->isEnabled());
        form.grab().save(QStringLiteral("/tmp/corvane-dbselect.png"));
        form.btnOK->click();
    });
    EXPECT_TRUE(TfDbSelect::Display(connectionString, QStringLiteral("Select a field to retrieve dynamic data from"),
                                    result));
    EXPECT_EQ(result, QStringLiteral("ProgStatus.Serial"));
    // After Display has returned, no dialog may still be registered as the current one.
    EXPECT_EQ(TfDbSelect::instance(), nullptr);
}

TEST_F(DbSelectFixture, TablesOnlyHasNoPlaceholdersAndReturnsTheTable)
{
    QString result;
    whenModal<TfDbSelect>([](TfDbSelect &form) {
        QTreeWidgetItem *mac = table(form, QStringLiteral("MACAddress"));
        ASSERT_NE(mac, nullptr);
        // With no placeholder there is nothing to expand, so a table is the last level and may be
        // chosen itself.
        EXPECT_EQ(mac->childCount(), 0);
        form.tvAliases->setCurrentItem(form.tvAliases->topLevelItem(0));
        EXPECT_FALSE(form.btnOK->isEnabled()); // the root is no table
        form.tvAliases->setCurrentItem(mac);
        EXPECT_TRUE(form.btnOK->isEnabled());
        form.btnOK->click();
    });
    // The last argument asks for tables only, and the result is then the bare table name without a
    // dot.
    EXPECT_TRUE(TfDbSelect::Display(connectionString, QStringLiteral("Tables"), result, true));
    EXPECT_EQ(result, QStringLiteral("MACAddress"));
}

TEST_F(DbSelectFixture, CancelAndAConnectionThatDoesNotOpenLeaveTheResult)
{
    struct Case
    {
        const char *name;
        QString connection;
        // 1 is the Tables root of a connection that opened, 0 the empty tree of one that did not.
        // The missing file matters because SQLite by default creates a file it cannot find; here
        // the tree has to stay empty instead.
        int topLevel;
    } cases[] = {
        {"cancel", connectionString, 1},
        {"missing file", QStringLiteral("Provider=SQLite;Data Source=%1;").arg(dir.filePath(QStringLiteral("none"))), 0},
        {"foreign provider", QStringLiteral("Provider=Microsoft.Jet.OLEDB.4.0;Data Source=x.mdb"), 0},
    };
    for (const Case &c : cases) {
        QString result = QStringLiteral("kept");
        // A lambda cannot capture a member such as c.topLevel by its name, so the value is copied
        // to a local first.
        const int expected = c.topLevel;
        whenModal<TfDbSelect>([expected](TfDbSelect &form) {
            EXPECT_EQ(form.tvAliases->topLevelItemCount(), expected);
            EXPECT_FALSE(form.btnOK->isEnabled());
            form.btnCancel->click();
        });
        // The dialog appears even when the connection fails, and is left through Cancel in each
        // case. Display returns false and must not touch the caller's string.
        EXPECT_FALSE(TfDbSelect::Display(c.connection, QStringLiteral("Pick"), result)) << c.name;
        EXPECT_EQ(result, QStringLiteral("kept")) << c.name;
    }
}

} // namespace
