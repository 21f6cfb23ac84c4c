/*
 * Edits three button captions and the success message, which share the "Global Options" section of
 * the model. The captions are handed to bindEdit with their keys and need no further code here.
 * The message is wired by hand: refreshed loads it, and memSuccessMessageChange writes it once an
 * edit ends.
 */
#include "dialogs/SetupGlobalStringsTab.h"

#include "dialogs/SetupModel.h"

#include <QFormLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QSignalBlocker>
#include <QVBoxLayout>

namespace {

const QString kOptions = QStringLiteral("Global Options");
const QString kSuccessMessage = QStringLiteral("Success Message");

} // namespace

SetupGlobalStringsTab::SetupGlobalStringsTab(SetupHost &host, QWidget *parent)
    : SetupTab(host, QStringLiteral("tsGlobalStrings"), parent)
{
    auto *buttons = new QGroupBox(QStringLiteral("Button Captions"), this);
    auto edit = [buttons](const char *name) {
        auto *e = new QLineEdit(buttons);
        e->setObjectName(QLatin1String(name));
        return e;
    };
    // Despite its name, this key holds a button caption; the database connection string is stored
    // under "DB", "Connection".
    edConnectString = bindEdit(edit("edConnectString"), kOptions, QStringLiteral("Connection String"));
    edDisconnectString = bindEdit(edit("edDisconnectString"), kOptions, QStringLiteral("Disconnect String"));
    edDisconnectingString = bindEdit(edit("edDisconnectingString"), kOptions, QStringLiteral("Disconnecting String"));
    auto *form = new QFormLayout(buttons);
    form->addRow(QStringLiteral("Co&nnect String"), edConnectString);
    form->addRow(QStringLiteral("&Disconnect String"), edDisconnectString);
    form->addRow(QStringLiteral("Disconnecting String"), edDisconnectingString);

    memSuccessMessage = new QPlainTextEdit(this);
    memSuccessMessage->setObjectName(QStringLiteral("memSuccessMessage"));
    // The handler runs at the end of an edit, so the model is not written for each letter typed.
    commitAtEditEnd(memSuccessMessage, [this] { memSuccessMessageChange(); });

    auto *layout = new QVBoxLayout(this);
    layout->addWidget(buttons);
    layout->addWidget(new QLabel(QStringLiteral("Success Message"), this));
    layout->addWidget(memSuccessMessage, 1);
}

// The model keeps the message with real line breaks and writes its one-line file form.
void SetupGlobalStringsTab::memSuccessMessageChange()
{
    write(kOptions, kSuccessMessage, memSuccessMessage->toPlainText());
}

void SetupGlobalStringsTab::refreshed()
{
    // setPlainText emits textChanged just as typing does; the blocker keeps a load from looking
    // like an edit.
    const QSignalBlocker blocker(memSuccessMessage);
    memSuccessMessage->setPlainText(model().value(kOptions, kSuccessMessage));
}
