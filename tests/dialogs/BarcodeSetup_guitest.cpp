// The "Barcode Scanner Setup" dialog offscreen, on the scanner presets: what each
// definition shows, what OK writes back (the USB definition's serial controls too, never
// its "ScannerID"), the user's changes, and the USB list from the scanner service.

#include "dialogs/BarcodeSetup.h"

#include "common/FakeUsbTree.h"
#include "common/QtPrinters.h"
#include "common/ScopedConfigHome.h"
#include "common/TestEngine.h"
#include "jobs/BarcodeInput.h"
#include "formats/ScannerDefinitions.h"
#include "common/ScriptedPrompts.h"
#include "platform/AtomicFile.h"
#include "platform/Registry.h"
#include "jobs/Jobs.h"

#include <QAbstractButton>
#include <QButtonGroup>
#include <QGroupBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>

#include <gtest/gtest.h>

namespace {

namespace SD = ScannerDefinitions;

// Each test works on its own store, filled with the preset scanner definitions, and on a dialog
// that is given that store. SetUI loads the definition with the given number into the controls and
// SaveUI writes the controls back under a number, so most tests call the two directly and never
// run the dialog. The helpers find controls by object name or by the caption of their group, and
// read looks at what was stored.
class BarcodeSetup : public ::testing::Test
{
protected:
    void SetUp() override { SD::SetDefaultScanners(*store); }

    // Finds a control by its object name. A name that is not found is reported by EXPECT, since an
    // ASSERT cannot be used in a function that returns a value; the result is then null.
    template<typename T>
    static T *child(QWidget &w, const char *name)
    {
        T *found = w.findChild<T *>(QLatin1String(name));
        EXPECT_NE(found, nullptr) << name;
        return found;
    }
    // The checked item of the radio group with the caption, -1 for none.
    static int checkedItem(QWidget &w, const QString &caption)
    {
        for (QGroupBox *box : w.findChildren<QGroupBox *>())
            if (box->title() == caption) {
                // The result is a position in this list, so the numbers expected by the tests
                // follow the order of the buttons within their group.
                const QList<QRadioButton *> buttons = box->findChildren<QRadioButton *>();
                for (int i = 0; i < buttons.size(); ++i)
                    if (buttons.at(i)->isChecked())
                        return i;
                return -1;
            }
        ADD_FAILURE() << caption.toStdString();
        // Differs from the -1 for "nothing checked", so a wrong caption cannot satisfy a test that
        // expects no choice.
        return -2;
    }
    // The caption has to match exactly, with its "&", and so does the button's text. The group is
    // needed because a text such as "2" need not be unique in the dialog.
    static QRadioButton *item(QWidget &w, const QString &caption, const QString &text)
    {
        for (QGroupBox *box : w.findChildren<QGroupBox *>())
            if (box->title() == caption)
                for (QRadioButton *b : box->findChildren<QRadioButton *>())
                    if (b->text() == text)
                        return b;
        ADD_FAILURE() << text.toStdString();
        return nullptr;
    }
    QString read(int scanner, const char *key) const
    {
        // The default tells a key that is absent from one stored as an empty text, which some of
        // the tests expect.
        return store->ReadString(SD::section(scanner), QLatin1String(key), QStringLiteral("<none>"));
    }

    ScopedConfigHome home;
    // Declared after home, so the store is created once the config home is in place and is
    // destroyed before it.
    std::unique_ptr<RegIniFile> store = std::make_unique<RegIniFile>(QStringLiteral("Software\\Vantora\\Barcode"));
};

TEST_F(BarcodeSetup, AScannerThatSendsByItselfGreysTheCommand)
{
    TfBarcodeSetup dialog(nullptr, *store);
    dialog.SetUI(1);
    // isVisible is true only when the window itself is shown, so the panel checks below need this
    // call first.
    dialog.show();
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Barcode Scanner Setup"));
    EXPECT_EQ(child<QLineEdit>(dialog, "edName")->text(), QStringLiteral("Welch Allyn Hand Held 232"));
    EXPECT_TRUE(child<QLineEdit>(dialog, "edName")->isReadOnly());
    EXPECT_TRUE(child<QRadioButton>(dialog, "radWaitForData")->isChecked());
    QLineEdit *command = child<QLineEdit>(dialog, "edCommand");
    EXPECT_EQ(command->text(), QStringLiteral("<1>"));
    // The command is still shown while the scanner sends by itself; it just cannot be edited.
    EXPECT_FALSE(command->isEnabled());
    EXPECT_TRUE(child<QWidget>(dialog, "panSerial")->isVisible());
    EXPECT_FALSE(child<QWidget>(dialog, "panUSB")->isVisible());
    EXPECT_EQ(checkedItem(dialog, QStringLiteral("&Baud rates:")), 4); // 4800
    EXPECT_EQ(checkedItem(dialog, QStringLiteral("&Data bits:")), 0);
    EXPECT_EQ(checkedItem(dialog, QStringLiteral("&Stop bits:")), 0);
    EXPECT_EQ(checkedItem(dialog, QStringLiteral("&Parity:")), 0);

    // Choosing "Send Command" lets the command be edited, and OK writes the changes.
    QTest::mouseClick(child<QRadioButton>(dialog, "radSendCommand"), Qt::LeftButton);
    EXPECT_TRUE(command->isEnabled());
    // The old command has to go first, as the edit takes ten characters at most. Of the fourteen
    // typed, "TRIGGER-12" is kept.
    command->clear();
    QTest::keyClicks(command, QStringLiteral("TRIGGER-123456"));
    item(dialog, QStringLiteral("&Baud rates:"), QStringLiteral("9600"))->click();
    item(dialog, QStringLiteral("&Stop bits:"), QStringLiteral("2"))->click();
    // Called directly, as no OK button is pressed in this test.
    dialog.SaveUI(1);
    EXPECT_EQ(read(1, "Command"), QStringLiteral("TRIGGER-12")) << "at most ten characters";
    EXPECT_EQ(read(1, "Send Command"), QStringLiteral("1"));
    EXPECT_EQ(read(1, "Baud"), QStringLiteral("9600"));
    EXPECT_EQ(read(1, "StopBits"), QStringLiteral("2"));
    // A value the user did not touch is written back as it was.
    EXPECT_EQ(read(1, "Ignore If"), QStringLiteral("1 NR"));
}

TEST_F(BarcodeSetup, TheUsbDefinitionShowsItsListAndKeepsItsScannerId)
{
    TfBarcodeSetup dialog(nullptr, *store);
    dialog.SetUI(2);
    dialog.show();
    EXPECT_TRUE(child<QWidget>(dialog, "panUSB")->isVisible());
    EXPECT_FALSE(child<QWidget>(dialog, "panSerial")->isVisible());
    // The note is looked up as a plain widget and its text read as a property, so its exact class
    // does not matter here.
    EXPECT_TRUE(child<QWidget>(dialog, "labNote")->property("text").toString().contains(QLatin1String("USB CDC mode")));
    // Saved with nothing changed, so every value below must survive being loaded and written back,
    // including the serial ones whose panel is hidden.
    dialog.SaveUI(2);
    const struct
    {
        const char *key, *value;
    } written[] = {{"Name", "Motorola DS457 Barcode Scanner"}, {"Baud", "19200"}, {"DataBits", "8"},
                   {"StopBits", "1"}, {"Parity", "None"}, {"Command", ""}, {"Ack Char", "13"},
                   {"Send Command", "1"}, {"Ignore Bytes", "0"}, {"Ignore If", ""}, {"ScannerID", "1"}};
    for (const auto &w : written)
        EXPECT_EQ(read(2, w.key), QLatin1String(w.value)) << w.key;
}

TEST_F(BarcodeSetup, StoredValuesOutsideTheListsAreKept)
{
    store->WriteString(SD::section(3), QStringLiteral("Parity"), QStringLiteral("Mark"));
    store->WriteInteger(SD::section(3), QStringLiteral("Baud"), 14400);
    TfBarcodeSetup dialog(nullptr, *store);
    dialog.SetUI(3);
    EXPECT_EQ(checkedItem(dialog, QStringLiteral("&Parity:")), 3);
    // No button stands for 14400, so none is checked. Saving must then keep the stored number and
    // not write an empty or default rate over it.
    EXPECT_EQ(checkedItem(dialog, QStringLiteral("&Baud rates:")), -1);
    dialog.SaveUI(3);
    EXPECT_EQ(read(3, "Parity"), QStringLiteral("Mark"));
    EXPECT_EQ(read(3, "Baud"), QStringLiteral("14400"));

    // A definition whose radio choices are all missing takes nothing from the last one shown.
    dialog.SetUI(7);
    // Item 4 was 4800, and two further on is 19200.
    EXPECT_EQ(checkedItem(dialog, QStringLiteral("&Baud rates:")), 6); // the read default 19200
    // An empty parity has to leave the whole group unchecked, although definition 7 was shown in
    // between. Radio buttons that exclude each other do not simply let the checked one be switched
    // off, so this case needs its own check.
    store->WriteString(SD::section(3), QStringLiteral("Parity"), QString());
    dialog.SetUI(3);
    EXPECT_EQ(checkedItem(dialog, QStringLiteral("&Parity:")), -1);
}

TEST_F(BarcodeSetup, ScanListsTheUsbScannersTheServiceFinds)
{
    FakeUsbTree tree;
    FakeUsbTree::Usb usb;
    usb.serial = QStringLiteral("S77");
    usb.productName = QStringLiteral("DS457");
    usb.bcdDevice = QStringLiteral("0203");
    tree.addCdc(0, 1, QStringLiteral("/dev/null"), usb);
    TestEngine engine;
    // The factory is replaced, so the search runs over the made-up tree and not over the machine's
    // own devices. It holds the tree by reference, so the tree has to outlive the searches.
    Jobs::of(engine).barcode.usbServiceFactory = [&] { return std::make_unique<UsbScannerService>(tree.roots()); };
    TfBarcodeSetup dialog(&Jobs::of(engine).barcode, *store);
    dialog.SetUI(2);
    QTest::mouseClick(child<QPushButton>(dialog, "btnScan"), Qt::LeftButton);
    QTreeWidget *list = child<QTreeWidget>(dialog, "lvScanners");
    // An ASSERT, because the item is used right after and would be null in an empty list.
    ASSERT_EQ(list->topLevelItemCount(), 1);
    QStringList row;
    for (int c = 0; c < list->columnCount(); ++c)
        row << list->topLevelItem(0)->text(c);
    // The device release "0203" is shown as "2.03".
    EXPECT_EQ(row, (QStringList{"CDC", "1", "S77", "DS457", "2.03"}));

    // A search that fails leaves the list empty, without a message.
    FakeUsbTree empty;
    // The dialog stays open and only the factory changes, so it must be asked afresh for each
    // search. The row of the first search has to disappear.
    Jobs::of(engine).barcode.usbServiceFactory = [&] { return std::make_unique<UsbScannerService>(empty.roots()); };
    QTest::mouseClick(child<QPushButton>(dialog, "btnScan"), Qt::LeftButton);
    EXPECT_EQ(list->topLevelItemCount(), 0);
}

TEST_F(BarcodeSetup, DisplaySavesOnOkOnly)
{
    TestEngine engine;
    // Queues what the user will do, so it must be called before Display: that call blocks until
    // the dialog closes, and the timer fires inside its event loop. The choice is captured by
    // value because this function has returned by then.
    auto answer = [](bool ok) {
        QTimer::singleShot(0, [ok] {
            auto *dialog = qobject_cast<TfBarcodeSetup *>(QApplication::activeModalWidget());
            ASSERT_NE(dialog, nullptr);
            dialog->findChild<QLineEdit *>(QStringLiteral("edIgnoreIf"))->setText(QString());
            QTest::keyClicks(dialog->findChild<QLineEdit *>(QStringLiteral("edIgnoreIf")), QStringLiteral("NOREAD"));
            dialog->findChild<QPushButton *>(ok ? QStringLiteral("btnOK") : QStringLiteral("btnCancel"))->click();
        });
    };
    // The same text is typed before Cancel as before OK, so the unchanged "1 NR" shows that the
    // edit was dropped.
    answer(false);
    EXPECT_FALSE(TfBarcodeSetup::Display(engine, 0, *store));
    EXPECT_EQ(read(0, "Ignore If"), QStringLiteral("1 NR"));
    answer(true);
    EXPECT_TRUE(TfBarcodeSetup::Display(engine, 0, *store));
    EXPECT_EQ(read(0, "Ignore If"), QStringLiteral("NOREAD"));

    // OK on a full disk stores nothing, and says so with the system's reason.
    ScriptedPrompts prompts;
    // The message is registered in advance with its full text, including the name of the store's
    // file, because Display asks it before returning.
    prompts.answerMessage(OperatorPrompts::ResultOk, QStringLiteral("Failed to Save\nException:\tCannot write ")
                                                         + Registry::fileName(Registry::Hive::CurrentUser)
                                                         + QStringLiteral(": No space left on device"));
    // Leaves no room for writing until the end of the test. Display must then answer false even
    // though OK was pressed.
    AtomicFile::ScopedRoom noRoom(0);
    answer(true);
    EXPECT_FALSE(TfBarcodeSetup::Display(engine, 0, *store));
    EXPECT_EQ(prompts.asked().size(), 1);
    EXPECT_EQ(read(0, "Ignore If"), QStringLiteral("NOREAD"));
}

} // namespace
