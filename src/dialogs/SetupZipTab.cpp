/*
 * Builds the tab for the zip settings and binds its controls to the Embedded, File and Password
 * keys of the Zip section. The path is picked, not typed: the browse button asks OperatorPrompts
 * for a file, checks the answer and hands it to pickText(), which writes it like a finished edit.
 * EnableZip() derives the state of the other controls from the check box, after a stored click,
 * after a refresh and when the show rules are applied.
 */
#include "dialogs/SetupZipTab.h"

#include "dialogs/SetupHost.h"
#include "dialogs/SetupModel.h"
#include "platform/OperatorPrompts.h"

#include <QCheckBox>
#include <QFileInfo>
#include <QToolButton>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

SetupZipTab::SetupZipTab(SetupHost &host, QWidget *parent) : SetupTab(host, QStringLiteral("tsZip"), parent)
{
    const QString zip = QStringLiteral("Zip");
    chZip = new QCheckBox(QStringLiteral("Embed all scripts and associated files in a Zip file"), this);
    chZip->setObjectName(QStringLiteral("chZip"));
    labZipFile = new QLabel(QStringLiteral("Zip file:"), this);
    edZipFile = new QLineEdit(this);
    edZipFile->setObjectName(QStringLiteral("edZipFile"));
    // Read-only stops typing but not setText, so pickText can still fill the line and run the
    // commit bound below.
    edZipFile->setReadOnly(true);
    labZipFile->setBuddy(edZipFile);
    sbtnZip = new QToolButton(this);
    sbtnZip->setObjectName(QStringLiteral("sbtnZip"));
    sbtnZip->setText(QStringLiteral("..."));
    connect(sbtnZip, &QToolButton::clicked, this, &SetupZipTab::sbtnZipClick);
    bindEdit(edZipFile, zip, QStringLiteral("File"));
    labPassword = new QLabel(QStringLiteral("Password:"), this);
    edZipPassword = new QLineEdit(this);
    edZipPassword->setObjectName(QStringLiteral("edZipPassword"));
    // Only the display is masked; text() still returns the characters typed, which is what the
    // bound commit passes on.
    edZipPassword->setEchoMode(QLineEdit::Password);
    labPassword->setBuddy(edZipPassword);
    // The extra step runs only once the click is stored. After a refused one, the refresh that
    // restores the box calls EnableZip through refreshed().
    bindCheck(chZip, zip, QStringLiteral("Embedded"), [this](bool) { EnableZip(); });
    // The model seals the password before it reaches the working copy.
    bindEdit(edZipPassword, zip, QStringLiteral("Password"));

    auto *fields = new QGridLayout;
    fields->addWidget(labZipFile, 0, 0);
    fields->addWidget(edZipFile, 0, 1);
    fields->addWidget(sbtnZip, 0, 2);
    fields->addWidget(labPassword, 1, 0);
    fields->addWidget(edZipPassword, 1, 1);
    fields->setColumnStretch(1, 1);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(chZip);
    layout->addLayout(fields);
    layout->addStretch();
}

void SetupZipTab::EnableZip()
{
    const bool on = chZip->isChecked();
    // The casts give the list a single element type; the three pointer types differ, and the
    // loop's type could not be deduced from them.
    for (QWidget *w : {static_cast<QWidget *>(labZipFile), static_cast<QWidget *>(edZipFile),
                       static_cast<QWidget *>(sbtnZip)})
        w->setEnabled(on);
    labPassword->setEnabled(on);
    edZipPassword->setEnabled(on);
}

void SetupZipTab::sbtnZipClick()
{
    OperatorPrompts::FileRequest request;
    request.title = QStringLiteral("Select a Zip file");
    request.folder = host().dataPath();
    request.fileName = QStringLiteral("*.ZIP");
    request.defaultExtension = QStringLiteral("ZIP");
    // Archives are named in either case on this file system.
    request.filter = QStringLiteral("Zip files|*.ZIP;*.zip");
    const std::optional<QString> chosen = OperatorPrompts::instance().chooseFile(request);
    if (!chosen)
        return;
    // A folder or a name that does not exist ends here, with the key and the line left as they
    // were.
    if (!QFileInfo(*chosen).isFile()) {
        OperatorPrompts::instance().message(QStringLiteral("Invalid File Type"), OperatorPrompts::MessageType::Error,
                                            OperatorPrompts::Ok);
        return;
    }
    pickText(edZipFile, *chosen);
}
