// The two password dialogs offscreen: OK follows the typed texts, the edits mask what is
// typed, every showing of the login starts empty, and OK and Cancel give their results.

#include "dialogs/Login.h"

#include "common/QtPrinters.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStyle>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

namespace {

// Looks a widget up by its object name and type, at any depth below w. EXPECT_NE is used because
// ASSERT_NE cannot appear in a function that returns a value, so a missing name fails the test and
// null still goes back to the caller.
template <typename T>
T *child(QWidget &w, const char *name)
{
    T *found = w.findChild<T *>(QLatin1String(name));
    EXPECT_NE(found, nullptr) << name;
    return found;
}

bool ok(QWidget &w)
{
    return child<QPushButton>(w, "btnOK")->isEnabled();
}

} // namespace

TEST(TfLogin, OkOnlyWithAPasswordAndEveryShowingStartsEmpty)
{
    TfLogin dialog;
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Supervisor Login.."));
    EXPECT_EQ(child<QLabel>(dialog, "labText")->text(),
              QStringLiteral("Please Enter the required Supervisor password to Logon to the System"));
    QLineEdit *edit = child<QLineEdit>(dialog, "edPassword");
    EXPECT_EQ(child<QLabel>(dialog, "labPassword")->buddy(), edit);
    EXPECT_EQ(edit->echoMode(), QLineEdit::Password);
    // 42 is the character code of '*', so the mask is an asterisk and not the style's default
    // character.
    EXPECT_TRUE(edit->styleSheet().contains(QLatin1String("lineedit-password-character: 42")));

    dialog.show();
    EXPECT_FALSE(ok(dialog));
    QTest::keyClicks(edit, QStringLiteral("s3cret"));
    EXPECT_TRUE(ok(dialog));
    EXPECT_EQ(dialog.GetPassword(), QStringLiteral("s3cret"));
    edit->clear();
    EXPECT_FALSE(ok(dialog));
    // Leaves "again" in the edit, so the empty text found after the next show can only come from
    // the dialog clearing it.
    QTest::keyClicks(edit, QStringLiteral("again"));
    dialog.grab().save(QStringLiteral("/tmp/login.png"));

    dialog.hide();
    dialog.show();
    EXPECT_TRUE(edit->text().isEmpty());
    EXPECT_TRUE(dialog.GetPassword().isEmpty());
    EXPECT_FALSE(ok(dialog));
}

TEST(TfLogin, AskGivesThePasswordOnOkAndNothingOnCancel)
{
    for (const bool accept : {true, false}) {
        // Has to be queued before ask(), which blocks until the dialog closes; the timer fires
        // inside the dialog's own event loop, when it is the active modal widget.
        QTimer::singleShot(0, [accept] {
            auto *dialog = qobject_cast<TfLogin *>(QApplication::activeModalWidget());
            ASSERT_NE(dialog, nullptr);
            // Types on the cancel pass too, so an empty result there shows that Cancel drops a
            // typed password.
            QTest::keyClicks(dialog->findChild<QLineEdit *>(QStringLiteral("edPassword")), QStringLiteral("pw"));
            if (accept)
                dialog->findChild<QPushButton *>(QStringLiteral("btnOK"))->click();
            else
                dialog->reject();
        });
        const std::optional<QString> typed = TfLogin::ask(nullptr);
        EXPECT_EQ(typed.has_value(), accept);
        if (accept) {
            EXPECT_EQ(*typed, QStringLiteral("pw"));
        }
    }
}

TEST(TfModPass, OkOnlyWithAllThreeAndAMatchingConfirmation)
{
    TfModPass dialog;
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Modify Password"));
    QLineEdit *current = child<QLineEdit>(dialog, "edCurrent");
    QLineEdit *fresh = child<QLineEdit>(dialog, "edNew");
    QLineEdit *confirm = child<QLineEdit>(dialog, "edConfirm");
    for (QLineEdit *e : {current, fresh, confirm})
        EXPECT_EQ(e->echoMode(), QLineEdit::Password);
    dialog.show();

    struct Case
    {
        const char *current, *fresh, *confirm;
        bool ok;
    };
    // The near misses matter most: "new" is only a prefix of "new1", "New1" differs only in case,
    // and a matching pair with no current password is still refused.
    const Case cases[] = {
        {"", "", "", false},          {"old", "", "", false},        {"old", "new1", "", false},
        {"old", "new1", "new2", false}, {"old", "new1", "new", false}, {"old", "new1", "New1", false},
        {"", "new1", "new1", false},  {"old", "new1", "new1", true},
    };
    for (const Case &c : cases) {
        current->setText(QLatin1String(c.current));
        fresh->setText(QLatin1String(c.fresh));
        confirm->setText(QLatin1String(c.confirm));
        // Read only once all three texts are set, so leftovers from the previous case cannot
        // affect the result.
        EXPECT_EQ(ok(dialog), c.ok) << c.current << '|' << c.fresh << '|' << c.confirm;
    }
    // Relies on the last case, old/new1/new1, still being in the edits; a case added after it
    // changes what these two getters return.
    EXPECT_EQ(dialog.GetOldPassword(), QStringLiteral("old"));
    EXPECT_EQ(dialog.GetNewPassword(), QStringLiteral("new1"));
    dialog.grab().save(QStringLiteral("/tmp/modpass.png"));
}
