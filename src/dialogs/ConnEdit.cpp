/*
 * Lets the user edit a database connection string in two modal dialogs. The outer one chooses
 * between a data link file and a string and keeps its data in ConnEditState, which is brought up
 * to date from the controls before it is used. The inner one splits a string into provider, file,
 * server and login fields and joins them again on OK. The free functions at the end run the outer
 * dialog and report a change only when OK produced a different string.
 */
#include "dialogs/ConnEdit.h"

#include "platform/OperatorPrompts.h"
#include "records/DModule.h"

#include <QButtonGroup>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QVBoxLayout>

TConnEditForm::TConnEditForm(const QString &connectionString, QWidget *owner)
    : QDialog(owner), m_state(connectionString)
{
    setWindowTitle(QStringLiteral("ADO Connection Properties"));
    setObjectName(QStringLiteral("ConnEditForm"));

    gbSource = new QGroupBox(QStringLiteral(" Source of Connection "), this);
    rbUseDataLinkFile = new QRadioButton(QStringLiteral("Use Data &Link File"), gbSource);
    cbDataLinkFile = new QComboBox(gbSource);
    // An editable box can show a path that is not among the listed files, which both the stored
    // file and a browsed one may be.
    cbDataLinkFile->setEditable(true);
    cbDataLinkFile->addItems(ConnEditState::dataLinkFiles());
    btnBrowse = new QPushButton(QStringLiteral("&Browse..."), gbSource);
    rbUseConnectionString = new QRadioButton(QStringLiteral("Use &Connection String"), gbSource);
    edConnectionString = new QLineEdit(gbSource);
    btnBuild = new QPushButton(QStringLiteral("B&uild..."), gbSource);
    auto *group = new QButtonGroup(this);
    group->addButton(rbUseDataLinkFile);
    group->addButton(rbUseConnectionString);

    auto *grid = new QGridLayout(gbSource);
    grid->addWidget(rbUseDataLinkFile, 0, 0, 1, 2);
    grid->addWidget(cbDataLinkFile, 1, 0);
    grid->addWidget(btnBrowse, 1, 1);
    grid->addWidget(rbUseConnectionString, 2, 0, 1, 2);
    grid->addWidget(edConnectionString, 3, 0);
    grid->addWidget(btnBuild, 3, 1);
    grid->setColumnStretch(0, 1);
    grid->setColumnMinimumWidth(0, 320);

    btnOK = new QPushButton(QStringLiteral("OK"), this);
    btnOK->setDefault(true);
    btnCancel = new QPushButton(QStringLiteral("Cancel"), this);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(btnOK);
    buttons->addWidget(btnCancel);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(gbSource);
    layout->addLayout(buttons);

    // The controls are filled before any signal is connected, so sourceChanged is called by hand
    // to set the enabled states for the starting choice.
    const bool fromFile = m_state.source() == ConnEditState::Source::DataLinkFile;
    (fromFile ? rbUseDataLinkFile : rbUseConnectionString)->setChecked(true);
    cbDataLinkFile->setCurrentText(m_state.dataLinkFile());
    edConnectionString->setText(m_state.connectionText());
    sourceChanged();

    // One connection is enough: the two buttons exclude each other, so each switch of the source
    // also toggles this one.
    connect(rbUseDataLinkFile, &QRadioButton::toggled, this, [this] { sourceChanged(); });
    connect(btnBrowse, &QPushButton::clicked, this, [this] {
        OperatorPrompts::FileRequest request;
        request.title = QStringLiteral("Select Data Link File");
        request.folder = ConnEditState::defaultDataLinkFolder();
        request.filter = QStringLiteral("Microsoft Data Link Files (*.udl)|*.udl|All Files (*.*)|*.*");
        request.defaultExtension = QStringLiteral("udl");
        // A cancelled file choice returns nothing and leaves both the state and the box as they
        // were.
        if (const auto file = OperatorPrompts::instance().chooseFile(request)) {
            m_state.browsedDataLinkFile(*file);
            cbDataLinkFile->setCurrentText(m_state.dataLinkFile());
        }
    });
    connect(btnBuild, &QPushButton::clicked, this, [this] {
        // Text typed since the last update exists only in the controls, so it is taken over before
        // the builder gets its starting string.
        takeControls();
        // The builder works on the unmasked string, because the masked text in the edit would not
        // give it the real password.
        const QString current = m_state.unmaskedConnectionString();
        const auto built = buildConnectionString ? buildConnectionString(current)
                                                 : TConnBuildForm::Build(current, this);
        if (built) {
            m_state.setBuiltString(*built);
            // Shows the text as the state gives it, not the built string itself, which may contain
            // a readable password.
            edConnectionString->setText(m_state.connectionText());
        }
    });
    connect(btnOK, &QPushButton::clicked, this, &QDialog::accept);
    connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
}

// Keeps the state's source and the enabled controls in step with the radio buttons. The controls
// of the source not chosen are disabled but keep their contents, so switching back loses nothing.
void TConnEditForm::sourceChanged()
{
    const bool fromFile = rbUseDataLinkFile->isChecked();
    m_state.setSource(fromFile ? ConnEditState::Source::DataLinkFile : ConnEditState::Source::ConnectionString);
    cbDataLinkFile->setEnabled(fromFile);
    btnBrowse->setEnabled(fromFile);
    edConnectionString->setEnabled(!fromFile);
    btnBuild->setEnabled(!fromFile);
}

// Copies both fields whichever source is chosen. The connection text is the one on display, so the
// masking has to be resolved inside the state.
void TConnEditForm::takeControls()
{
    m_state.setDataLinkFile(cbDataLinkFile->currentText());
    m_state.setConnectionText(edConnectionString->text());
}

// Not const, because it first copies the controls into the state. It does not look at how the
// dialog was closed, so callers check for OK themselves.
QString TConnEditForm::Result()
{
    takeControls();
    return m_state.result();
}

TConnBuildForm::TConnBuildForm(const ConnectionParts &parts, QWidget *owner) : QDialog(owner)
{
    setWindowTitle(QStringLiteral("Database Connection"));
    setObjectName(QStringLiteral("ConnBuildForm"));
    cbProvider = new QComboBox(this);
    // The order matters: Parts, refresh and the initial selection below all rely on index 0 being
    // SQLite and index 1 PostgreSQL.
    cbProvider->addItems({QStringLiteral("SQLite"), QStringLiteral("PostgreSQL")});
    edFile = new QLineEdit(parts.file, this);
    btnFile = new QPushButton(QStringLiteral("..."), this);
    edHost = new QLineEdit(parts.host, this);
    sePort = new QSpinBox(this);
    sePort->setRange(0, 65535);
    // A spin box shows this text in place of its minimum, so port 0 reads "default" and is still
    // returned as 0 by Parts.
    sePort->setSpecialValueText(QStringLiteral("default"));
    sePort->setValue(parts.port);
    edDatabase = new QLineEdit(parts.database, this);
    edUser = new QLineEdit(parts.user, this);
    edPassword = new QLineEdit(parts.password, this);
    edPassword->setEchoMode(QLineEdit::Password);
    lProblem = new QLabel(this);
    btnOK = new QPushButton(QStringLiteral("OK"), this);
    btnOK->setDefault(true);
    btnCancel = new QPushButton(QStringLiteral("Cancel"), this);

    auto *fileRow = new QHBoxLayout;
    fileRow->addWidget(edFile, 1);
    fileRow->addWidget(btnFile);
    auto *form = new QFormLayout;
    form->addRow(QStringLiteral("&Provider:"), cbProvider);
    auto *fileLabel = new QLabel(QStringLiteral("Database &file:"), this);
    fileLabel->setBuddy(edFile);
    form->addRow(fileLabel, fileRow);
    form->addRow(QStringLiteral("&Server:"), edHost);
    form->addRow(QStringLiteral("P&ort:"), sePort);
    form->addRow(QStringLiteral("&Database:"), edDatabase);
    form->addRow(QStringLiteral("&User:"), edUser);
    form->addRow(QStringLiteral("Pass&word:"), edPassword);
    auto *buttons = new QHBoxLayout;
    buttons->addWidget(lProblem, 1);
    buttons->addWidget(btnOK);
    buttons->addWidget(btnCancel);
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addLayout(buttons);
    setMinimumWidth(420);

    // Chosen before the signals are connected, so refresh does not run on a half-prepared dialog.
    // The call at the end of the constructor sets the first state.
    cbProvider->setCurrentIndex(parts.provider == ConnectionParts::Provider::PostgreSQL ? 1 : 0);
    for (QLineEdit *edit : {edFile, edHost, edDatabase, edUser, edPassword})
        connect(edit, &QLineEdit::textChanged, this, [this] { refresh(); });
    connect(cbProvider, &QComboBox::currentIndexChanged, this, [this] { refresh(); });
    connect(btnFile, &QPushButton::clicked, this, [this] {
        OperatorPrompts::FileRequest request;
        request.title = QStringLiteral("Select the Database File");
        request.fileName = edFile->text();
        request.filter = QStringLiteral("SQLite Databases (*.sqlite;*.db)|*.sqlite;*.db|All Files (*.*)|*.*");
        // Setting the text emits textChanged, so refresh checks the new file without a call here.
        if (const auto file = OperatorPrompts::instance().chooseFile(request))
            edFile->setText(*file);
    });
    connect(btnOK, &QPushButton::clicked, this, &QDialog::accept);
    connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
    refresh();
}

// Reads every field, including those disabled for the chosen provider, so text left over from the
// other provider is part of the result.
ConnectionParts TConnBuildForm::Parts() const
{
    ConnectionParts parts;
    parts.provider = cbProvider->currentIndex() == 1 ? ConnectionParts::Provider::PostgreSQL
                                                     : ConnectionParts::Provider::SQLite;
    parts.file = edFile->text();
    parts.host = edHost->text();
    parts.port = sePort->value();
    parts.database = edDatabase->text();
    parts.user = edUser->text();
    parts.password = edPassword->text();
    return parts;
}

// Derives the enabled fields, the problem text and the OK button from the current controls. It
// changes no field contents and can therefore run after each edit.
void TConnBuildForm::refresh()
{
    const bool sqlite = cbProvider->currentIndex() == 0;
    edFile->setEnabled(sqlite);
    btnFile->setEnabled(sqlite);
    // The type is spelled out because the list mixes line edits with a spin box, from which no
    // common pointer type would be deduced.
    for (QWidget *w : std::initializer_list<QWidget *>{edHost, sePort, edDatabase, edUser, edPassword})
        w->setEnabled(!sqlite);
    const QString problem = Parts().problem();
    lProblem->setText(problem);
    // An empty problem text means the parts are usable. Otherwise OK stays disabled, so Build does
    // not return a string for parts with a reported problem.
    btnOK->setEnabled(problem.isEmpty());
}

// Parses the string into parts, runs the dialog on them and joins the edited parts again. Cancel
// gives nothing, which differs from an empty string.
std::optional<QString> TConnBuildForm::Build(const QString &connectionString, QWidget *owner)
{
    TConnBuildForm form(ConnectionParts::fromString(connectionString), owner);
    if (form.exec() != QDialog::Accepted)
        return std::nullopt;
    return form.Parts().toString();
}

bool EditConnectionString(QString &connectionString, QWidget *owner)
{
    TConnEditForm form(connectionString, owner);
    if (form.exec() != QDialog::Accepted)
        return false;
    const QString result = form.Result();
    // OK without a change counts as no edit, so callers need not act on it. The caller's string is
    // assigned only after this test.
    if (result == connectionString)
        return false;
    connectionString = result;
    return true;
}

bool EditConnectionString(Tdm &dm, QWidget *owner)
{
    QString s = dm.ConnectionString();
    // Calls the overload for strings on a local copy. The data module is touched only after a real
    // change, since setting a different string closes its connection.
    if (!EditConnectionString(s, owner))
        return false;
    dm.SetConnectionString(s);
    return true;
}
