// The about box offscreen: the picture or name, the version line, the product list as it
// is shown, the contact links (only https pages opened) and the ways it closes.

#include "dialogs/About.h"

#include "common/QtPrinters.h"
#include "dialogs/FakeProgramFiles.h"
#include "dialogs/PromptTestSupport.h"
#include "platform/FileVersion.h"

#include <QDir>
#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBrowser>
#include <QTreeWidget>

#include <gtest/gtest.h>

namespace {

// Drives a real TfAbout window over made-up program files in a temporary folder. SetUp writes the
// files and records their paths in sources, each test passes those (or an empty AboutSources) to
// the form, and the checks read the form's own widgets. Nothing here sets a database connection,
// so the product list holds only rows that come from files and the given library version.
class AboutBox : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        sources.corvane = file(QStringLiteral("Corvane"), "3.10.0.52");
        sources.ferrier = file(QStringLiteral("Ferrier"), "3.10.2.52 beta");
        sources.cryptoLibrary = file(QStringLiteral("libsodium.so.23"), nullptr);
        sources.cryptoVersion = QStringLiteral("Version 1.0.18");
    }

    QString file(const QString &name, const char *version) { return writeProgramFile(dir.path(), name, version); }

    // The item is used unchecked and topLevelItem gives null past the end, so assert the row count
    // before calling this.
    static QStringList row(const QTreeWidget *list, int i)
    {
        const QTreeWidgetItem *item = list->topLevelItem(i);
        return {item->text(0), item->text(1), item->text(2)};
    }

    QTemporaryDir dir;
    AboutSources sources;
};

TEST_F(AboutBox, ShowsTheProgramAndItsProducts)
{
    TfAbout form(QStringLiteral("Corvane"), sources);
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));

    EXPECT_EQ(form.windowTitle(), QStringLiteral("About.."));
    EXPECT_EQ(form.labVer->text(), FileVersion::programVersionText());
    EXPECT_TRUE(form.imCorvane->isVisible());
    EXPECT_FALSE(form.imVATools->isVisible());
    EXPECT_FALSE(form.labName->isVisible());

    const QString folder = QDir(dir.path()).absolutePath();
    ASSERT_EQ(form.lvProducts->topLevelItemCount(), 3);
    EXPECT_EQ(row(form.lvProducts, 0),
              (QStringList{QStringLiteral("Corvane"), QStringLiteral("Version 3.10 (Build 52)"), folder}));
    // The library's row shows the full path of its file, where the two programs show only their
    // folder.
    EXPECT_EQ(row(form.lvProducts, 1), (QStringList{QStringLiteral("Sigma S2 crypto DLL"),
                                                    QStringLiteral("Version 1.0.18"), sources.cryptoLibrary}));
    EXPECT_EQ(row(form.lvProducts, 2),
              (QStringList{QStringLiteral("Ferrier"), QStringLiteral("Version 3.10 (beta Build 2.52)"), folder}));
    EXPECT_EQ(form.lvProducts->headerItem()->text(2), QStringLiteral("Location"));
    EXPECT_EQ(form.lvProducts->columnWidth(1), 245);

    // The picture stays in the system's temp folder after the run; the result of save is not
    // looked at, so no check depends on it.
    form.grab().save(QDir::temp().filePath(QStringLiteral("about.png")));

    // Shown again, the list is read again, not appended to.
    form.hide();
    form.show();
    EXPECT_EQ(form.lvProducts->topLevelItemCount(), 3);
}

TEST_F(AboutBox, OtherNamesAreShownInLargeType)
{
    const struct
    {
        const char *name;
        bool corvane, vatools, label;
    } cases[] = {
        {"Corvane", true, false, false},
        {"Vantora Development Suite", false, true, false},
        {"Ferrier Upload Tool", false, false, true},
    };
    for (const auto &c : cases) {
        // With empty sources no product is found, and the list has to stay empty rather than show
        // rows without a version.
        TfAbout form(QString::fromLatin1(c.name), AboutSources{});
        form.show();
        EXPECT_EQ(form.imCorvane->isVisible(), c.corvane) << c.name;
        EXPECT_EQ(form.imVATools->isVisible(), c.vatools) << c.name;
        EXPECT_EQ(form.labName->isVisible(), c.label) << c.name;
        EXPECT_EQ(form.labName->text(), QString::fromLatin1(c.name));
        EXPECT_EQ(form.lvProducts->topLevelItemCount(), 0);
    }
}

TEST_F(AboutBox, OnlyHttpsContactLinksOpen)
{
    TfAbout form(QStringLiteral("Corvane"), sources);
    QList<QUrl> opened;
    // Replaces the opener before any link is clicked, so the test starts no browser and can
    // compare exactly which addresses got through.
    form.OpenUrl = [&opened](const QUrl &url) { opened << url; };
    form.SetContactText(QStringLiteral("Support: https://support.example/ or www.example.com"));
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));

    // Each link as the browser control reports it when clicked.
    const QString html = form.reContactUs->toHtml();
    EXPECT_TRUE(html.contains(QLatin1String("href=\"https://support.example/\"")));
    // An address typed as www without a scheme is linked as https, so it passes the same filter as
    // a full https link.
    EXPECT_TRUE(html.contains(QLatin1String("href=\"https://www.example.com\"")));
    // Emitting the signal directly also tries addresses that the contact text does not contain, so
    // the filter is tested at the click and not just when the links are made.
    for (const char *url : {"https://support.example/", "http://plain.example/", "file:///etc/passwd"})
        emit form.reContactUs->anchorClicked(QUrl(QString::fromLatin1(url)));
    EXPECT_EQ(opened, QList<QUrl>{QUrl(QStringLiteral("https://support.example/"))});
    // The contact text is not something the operator can edit.
    EXPECT_TRUE(form.reContactUs->isReadOnly());
}

TEST_F(AboutBox, DisplayClosesWithOkOrEscape)
{
    for (bool escape : {false, true}) {
        // Without this flag the test would pass even if the callback, and the checks in it, had
        // never run.
        bool shown = false;
        // Has to be arranged before Display, which returns only once the box is closed; a callback
        // set afterwards would never get its turn.
        whenModal<TfAbout>([&](TfAbout &form) {
            shown = true;
            EXPECT_TRUE(form.btnOK->isDefault());
            if (escape)
                QTest::keyClick(&form, Qt::Key_Escape);
            else
                form.btnOK->click();
        });
        TfAbout::Display(nullptr, QStringLiteral("Corvane"), 0, nullptr);
        EXPECT_TRUE(shown);
        EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    }
}

} // namespace
