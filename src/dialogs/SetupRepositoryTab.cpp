#include "dialogs/SetupRepositoryTab.h"

#include "dialogs/SetupModel.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QSignalBlocker>
#include <QVBoxLayout>

namespace {
const QString kGeneral = QStringLiteral("General");
const QString kFromRegistry = QStringLiteral("Incremental from Registry");
} // namespace

SetupRepositoryTab::SetupRepositoryTab(SetupHost &host, QWidget *parent)
    : SetupTab(host, QStringLiteral("tsRepository"), parent)
{
    auto *store = new QGroupBox(this);
    radRegistry = new QRadioButton(QStringLiteral("Get Data from Registry"), store);
    radRegistry->setObjectName(QStringLiteral("radRegistry"));
    radRegistry->setChecked(true);
    radDatabase = new QRadioButton(QStringLiteral("Get Data from Database"), store);
    radDatabase->setObjectName(QStringLiteral("radDatabase"));
    // Both buttons write the one key; the engine takes the choice at the next load.
    connect(radRegistry, &QRadioButton::toggled, this, [this](bool) { radRegistryClick(); });
    auto *storeLayout = new QVBoxLayout(store);
    storeLayout->addWidget(radRegistry);
    storeLayout->addWidget(radDatabase);

    const QString display = QStringLiteral("Display Repository");
    auto *preview = new QGroupBox(this);
    chDisplayRepository = new QCheckBox(QStringLiteral("Display Preview of Current Incremental Repository"), preview);
    chDisplayRepository->setObjectName(QStringLiteral("chDisplayRepository"));
    bindCheck(chDisplayRepository, display, QStringLiteral("Enabled"), [this](bool) { EnableRepos(); });
    edResposDescription = new QLineEdit(preview);
    edResposDescription->setObjectName(QStringLiteral("edResposDescription"));
    labDescription = new QLabel(QStringLiteral("&Description"), preview);
    labDescription->setBuddy(edResposDescription);
    bindEdit(edResposDescription, display, QStringLiteral("Description"));
    cbRepository = new QComboBox(preview);
    cbRepository->setObjectName(QStringLiteral("cbRepository"));
    for (int n = 1; n <= 10; ++n)
        cbRepository->addItem(QStringLiteral("INC") + QString::number(n));
    labRepository = new QLabel(QStringLiteral("&Repository"), preview);
    labRepository->setBuddy(cbRepository);
    bindCombo(cbRepository, display, QStringLiteral("INC"));

    auto *fields = new QGridLayout(preview);
    fields->addWidget(chDisplayRepository, 0, 0, 1, 3);
    fields->addWidget(labDescription, 1, 0);
    fields->addWidget(edResposDescription, 1, 1);
    fields->addWidget(labRepository, 2, 0);
    fields->addWidget(cbRepository, 2, 1);
    fields->setColumnStretch(2, 1);

    auto *layout = new QVBoxLayout(this);
    layout->addWidget(store);
    layout->addWidget(preview);
    layout->addStretch();
}

void SetupRepositoryTab::radRegistryClick()
{
    model().setFlag(kGeneral, kFromRegistry, radRegistry->isChecked());
}

void SetupRepositoryTab::refreshed()
{
    const bool registry = model().flag(kGeneral, kFromRegistry);
    const QSignalBlocker a(radRegistry), b(radDatabase);
    radRegistry->setChecked(registry);
    radDatabase->setChecked(!registry);
    EnableRepos();
}

void SetupRepositoryTab::EnableRepos()
{
    const bool on = chDisplayRepository->isChecked();
    for (QWidget *w : {static_cast<QWidget *>(labDescription), static_cast<QWidget *>(edResposDescription),
                       static_cast<QWidget *>(labRepository), static_cast<QWidget *>(cbRepository)})
        w->setEnabled(on);
}
