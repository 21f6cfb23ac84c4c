#include "dialogs/SetupZipTab.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

SetupZipTab::SetupZipTab(SetupHost &host, QWidget *parent) : SetupTab(host, QStringLiteral("tsZip"), parent)
{
    const QString zip = QStringLiteral("Zip");
    chZip = new QCheckBox(QStringLiteral("Embed all scripts and associated files in a Zip file"), this);
    chZip->setObjectName(QStringLiteral("chZip"));
    labPassword = new QLabel(QStringLiteral("Password:"), this);
    edZipPassword = new QLineEdit(this);
    edZipPassword->setObjectName(QStringLiteral("edZipPassword"));
    edZipPassword->setEchoMode(QLineEdit::Password);
    labPassword->setBuddy(edZipPassword);
    bindCheck(chZip, zip, QStringLiteral("Embedded"), [this](bool) { EnableZip(); });
    // The model seals the password before it reaches the working copy.
    bindEdit(edZipPassword, zip, QStringLiteral("Password"));

    auto *fields = new QGridLayout;
    fields->addWidget(labPassword, 0, 0);
    fields->addWidget(edZipPassword, 0, 1);
    fields->setColumnStretch(2, 1);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(chZip);
    layout->addLayout(fields);
    layout->addStretch();
}

void SetupZipTab::EnableZip()
{
    const bool on = chZip->isChecked();
    labPassword->setEnabled(on);
    edZipPassword->setEnabled(on);
}
