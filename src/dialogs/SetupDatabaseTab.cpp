/*
 * Shows the data module's connection string split into provider, data source, catalog and login,
 * and lets the operator replace it, test it and read the ProgStatus figures. DecodeConnection
 * fills the fields from m_connectionString, or from the data module while that is empty.
 * btnSetupClick changes the string: it closes the module, runs the editor, writes the model, then
 * updates module and engine. The connection test, the figures and the folder lookup work on the
 * data module itself, not on the text in the fields. m_dataSource keeps the full path because the
 * field may show a shortened one.
 */
#include "dialogs/SetupDatabaseTab.h"

#include "dialogs/ConnEdit.h"
#include "dialogs/MACAddress.h"
#include "dialogs/SetupHost.h"
#include "dialogs/SetupModel.h"
#include "dialogs/WaitCursor.h"
#include "engine/BrixScript.h"
#include "platform/OperatorPrompts.h"
#include "records/DModule.h"
#include "records/DatabaseStatistics.h"

#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QUrl>
#include <QVBoxLayout>

namespace {

// The parent owns the returned field, so callers keep a plain pointer and must not delete it.
// Read-only, unlike disabled, still lets the operator select text.
QLineEdit *readOnlyField(QWidget *parent, const char *name)
{
    auto *edit = new QLineEdit(parent);
    edit->setObjectName(QLatin1String(name));
    edit->setReadOnly(true);
    return edit;
}

QPushButton *button(QWidget *parent, const QString &text, const char *name)
{
    auto *b = new QPushButton(text, parent);
    b->setObjectName(QLatin1String(name));
    return b;
}

void showMessage(const QString &text, OperatorPrompts::MessageType type)
{
    OperatorPrompts::instance().message(text, type, OperatorPrompts::Ok);
}

} // namespace

SetupDatabaseTab::SetupDatabaseTab(SetupHost &host, QWidget *parent)
    : SetupTab(host, QStringLiteral("tsDatabase"), parent)
{
    // Default editor, which a caller may replace since the member is public. It works on a copy of
    // the current string, and std::nullopt stands for Cancel, so an accepted empty string remains
    // distinct from a cancelled edit.
    editConnection = [this](const QString &current) -> std::optional<QString> {
        QString s = current;
        TConnEditForm form(s, this);
        if (form.exec() != QDialog::Accepted)
            return std::nullopt;
        return form.Result();
    };
    // fromLocalFile is needed because a bare Windows path such as C:\Data would be parsed as a URL
    // whose scheme is "C".
    openFolder = [](const QString &folder) { return QDesktopServices::openUrl(QUrl::fromLocalFile(folder)); };

    auto *connection = new QGroupBox(this);
    edProvider = readOnlyField(connection, "edProvider");
    edDataSource = readOnlyField(connection, "edDataSource");
    edCatalog = readOnlyField(connection, "edCatalog");
    radNTSecurity = new QRadioButton(QStringLiteral("Use Windows NT Integrated Security"), connection);
    radNTSecurity->setObjectName(QStringLiteral("radNTSecurity"));
    radSpecificUser = new QRadioButton(QStringLiteral("Use a specific user name and password"), connection);
    radSpecificUser->setObjectName(QStringLiteral("radSpecificUser"));
    // Display only: the editor changes the connection.
    radNTSecurity->setAttribute(Qt::WA_TransparentForMouseEvents);
    // The attribute above stops just the mouse; without NoFocus the keyboard could still reach the
    // button and move the mark. The button stays enabled, so it is not drawn grey.
    radNTSecurity->setFocusPolicy(Qt::NoFocus);
    radSpecificUser->setAttribute(Qt::WA_TransparentForMouseEvents);
    radSpecificUser->setFocusPolicy(Qt::NoFocus);
    edUserName = readOnlyField(connection, "edUserName");
    edPassword = readOnlyField(connection, "edPassword");
    edPassword->setEchoMode(QLineEdit::Password);

    auto *form = new QFormLayout(connection);
    // The buddy makes the "&" letter of the label move the focus to the field. Building the label
    // here also gives a pointer to keep, which labCatalog needs so that DecodeConnection can grey
    // it.
    auto label = [connection](const QString &text, QWidget *buddy) {
        auto *l = new QLabel(text, connection);
        l->setBuddy(buddy);
        return l;
    };
    form->addRow(label(QStringLiteral("Database &Provider"), edProvider), edProvider);
    form->addRow(label(QStringLiteral("&Data Source"), edDataSource), edDataSource);
    labCatalog = label(QStringLiteral("&Catalog (Database Name)"), edCatalog);
    form->addRow(labCatalog, edCatalog);
    form->addRow(radNTSecurity);
    form->addRow(radSpecificUser);
    form->addRow(label(QStringLiteral("&User Name"), edUserName), edUserName);
    form->addRow(label(QStringLiteral("&Password"), edPassword), edPassword);

    auto *stats = new QGroupBox(QStringLiteral("ProgStatus Table Statistics"), this);
    edVersion = readOnlyField(stats, "edVersion");
    edRecordCount = readOnlyField(stats, "edRecordCount");
    edMaxId = readOnlyField(stats, "edMaxId");
    edLastUpdate = readOnlyField(stats, "edLastUpdate");
    auto *statsForm = new QFormLayout(stats);
    statsForm->addRow(QStringLiteral("Database Version"), edVersion);
    statsForm->addRow(QStringLiteral("Record Count"), edRecordCount);
    statsForm->addRow(QStringLiteral("Max ID"), edMaxId);
    statsForm->addRow(QStringLiteral("Last Update Date"), edLastUpdate);

    btnSetup = button(this, QStringLiteral("&Setup..."), "btnSetup");
    btnTestConnection = button(this, QStringLiteral("&Test Connection"), "btnTestConnection");
    btnLocate = button(this, QStringLiteral("&Locate Database File"), "btnLocate");
    btnDBExplorer = button(this, QStringLiteral("Run &Sieve"), "btnDBExplorer");
    btnViewMACAddresses = button(this, QStringLiteral("View MAC Addresses.."), "btnViewMACAddresses");
    btnRefreshStats = button(stats, QStringLiteral("&Refresh Stats"), "btnRefreshStats");
    statsForm->addRow(btnRefreshStats);
    connect(btnSetup, &QPushButton::clicked, this, &SetupDatabaseTab::btnSetupClick);
    connect(btnTestConnection, &QPushButton::clicked, this, &SetupDatabaseTab::btnTestConnectionClick);
    connect(btnLocate, &QPushButton::clicked, this, &SetupDatabaseTab::btnLocateClick);
    connect(btnDBExplorer, &QPushButton::clicked, this, &SetupDatabaseTab::btnDBExplorerClick);
    connect(btnViewMACAddresses, &QPushButton::clicked, this, &SetupDatabaseTab::btnViewMACAddressesClick);
    connect(btnRefreshStats, &QPushButton::clicked, this, [this] { btnRefreshStatsClick(); });

    auto *buttons = new QVBoxLayout;
    for (QPushButton *b : {btnSetup, btnTestConnection, btnLocate, btnDBExplorer, btnViewMACAddresses})
        buttons->addWidget(b);
    buttons->addStretch();
    auto *top = new QHBoxLayout;
    top->addWidget(connection, 1);
    top->addLayout(buttons);
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addWidget(stats);
    layout->addStretch();
}

void SetupDatabaseTab::refreshed()
{
    // A load hands the data module its connection: show that one.
    m_connectionString.clear();
    // With m_connectionString empty, DecodeConnection takes the module's string. A string left
    // from an earlier btnSetupClick would otherwise hide the one just loaded.
    DecodeConnection();
}

// Empties the connection's parts before the editor opens and leaves the statistics alone.
// m_dataSource has to go with its field: showDataSource draws from it, so the next resize would
// bring the old path back.
void SetupDatabaseTab::blankConnection()
{
    for (QLineEdit *e : {edProvider, edDataSource, edCatalog, edUserName, edPassword})
        e->clear();
    m_dataSource.clear();
    edDataSource->setToolTip(QString());
    radNTSecurity->setChecked(false);
}

void SetupDatabaseTab::btnSetupClick()
{
    Tdm &dm = host().dataModule();
    dm.Close();
    blankConnection();
    const QString before = dm.ConnectionString();
    const std::optional<QString> chosen = editConnection(before);
    // Cancel follows the same path as OK with the old string, because DecodeConnection at the end
    // must refill the fields that blankConnection has emptied.
    const QString connection = chosen ? *chosen : before;
    // The model seals the password before the string reaches the working copy. A connection
    // the working copy refused is not taken: the station keeps the one it has.
    if (!write(QStringLiteral("DB"), QStringLiteral("Connection"), connection))
        return;
    // DecodeConnection prefers this member to the module's string, so it must be set before that
    // call for the fields to show the string as it was chosen.
    m_connectionString = connection;
    dm.SetConnectionString(connection);
    host().engine().ConnectionString = m_connectionString;
    DecodeConnection();
}

void SetupDatabaseTab::DecodeConnection()
{
    const QString connection =
        m_connectionString.isEmpty() ? host().dataModule().ConnectionString() : m_connectionString;
    TDBInfo info;
    if (!GetDatabaseInfo(connection, info))
        return; // a data link file that cannot be read: the fields keep what they show
    // Must be set before showDataSource, which reads the member and not its own field.
    m_dataSource = info.DataSource;
    edDataSource->setToolTip(info.DataSource);
    showDataSource();
    edCatalog->setText(info.Catalogue);
    // An empty catalogue greys the field and its label together; a later string that names one
    // enables both again.
    edCatalog->setEnabled(!info.Catalogue.isEmpty());
    labCatalog->setEnabled(!info.Catalogue.isEmpty());
    // Both calls are needed. Qt ignores a request to uncheck the checked button of an exclusive
    // pair, so when SSPI is false it is the second call that moves the mark.
    radNTSecurity->setChecked(info.SSPI);
    radSpecificUser->setChecked(!info.SSPI);
    edUserName->setText(info.UserName);
    edPassword->setText(info.Password);
    QString provider = info.ProviderDescription;
    // The general "Microsoft Jet" test must come last, since it also matches the two versions
    // before it. A description with "Microsoft Jet 4.0" gets "(MS Access 2000)", while one with
    // "Microsoft Jet 3.51" falls through to plain "(MS Access)".
    if (provider.contains(QLatin1String("Microsoft Jet 4.0")))
        provider += QStringLiteral(" (MS Access 2000)");
    else if (provider.contains(QLatin1String("Microsoft Jet 3.0")))
        provider += QStringLiteral(" (MS Access 97)");
    else if (provider.contains(QLatin1String("Microsoft Jet")))
        provider += QStringLiteral(" (MS Access)");
    edProvider->setText(provider);
}

// Fits the path to the field by cutting its middle, which keeps the drive and the file name
// readable. It starts from m_dataSource because shortening the shown text again would lose
// characters for good. A field 300 pixels wide gets text of at most 288; at 12 or less the full
// path is set uncut.
void SetupDatabaseTab::showDataSource()
{
    const int width = edDataSource->width() - 12;
    edDataSource->setText(width > 0 ? edDataSource->fontMetrics().elidedText(m_dataSource, Qt::ElideMiddle, width)
                                    : m_dataSource);
    // setText leaves the cursor at the end, which would scroll a long text so that its start is
    // hidden.
    edDataSource->setCursorPosition(0);
}

void SetupDatabaseTab::resizeEvent(QResizeEvent *event)
{
    SetupTab::resizeEvent(event);
    // Shortening again on a resize also brings characters back when the field grows.
    showDataSource();
}

void SetupDatabaseTab::showEvent(QShowEvent *event)
{
    SetupTab::showEvent(event);
    // Coming back to the tab reads the figures again, and a failed read raises its error box.
    // Shows that happen while dialogShowing() is false skip the read.
    if (dialogShowing())
        btnRefreshStatsClick();
}

void SetupDatabaseTab::btnTestConnectionClick()
{
    Tdm &dm = host().dataModule();
    // Closing first makes Open start a new connection, so the result does not rest on one that was
    // already open.
    dm.Close();
    QString error;
    if (!dm.Open(&error)) {
        showMessage(QStringLiteral("Unable to open database connection.\n\n") + error,
                    OperatorPrompts::MessageType::Error);
        return;
    }
    QString report = QStringLiteral("Operation: Test connection to database\nResult:\t\tPASS\n\n"
                                    "The connection to the specified database has been opened successfully.\n");
    TDBInfo info;
    GetDatabaseInfo(dm.ConnectionString(), info);
    const QFileInfo file(info.DataSource);
    // Only a Jet provider names a Microsoft Access file; none can be opened here.
    if (info.ProviderDescription.contains(QLatin1String("Jet")) && file.exists())
        report += QStringLiteral("\nDatabase Type:\tMicrosoft Access");
    report += QStringLiteral("\nFile Name:\t") + file.fileName();
    // The split works on the text of the path: on Windows, C:\Data\prog.mdb gives the name
    // prog.mdb and the path C:\Data. QFileInfo returns forward slashes, hence the conversion.
    report += QStringLiteral("\nFile Path:\t") + QDir::toNativeSeparators(file.path());
    // The report takes its figures from the fields this call fills. A failed read shows its own
    // error box first, and the PASS report still follows, because the connection did open.
    btnRefreshStatsClick();
    // The version field, not the result of the refresh, decides whether the figures are added.
    if (!edVersion->text().isEmpty())
        report += QStringLiteral("\n\nDatabase Statistics") + QStringLiteral("\nVersion:\t\t") + edVersion->text()
                  + QStringLiteral("\nRecord Count:\t") + edRecordCount->text() + QStringLiteral("\nMax ID:\t\t")
                  + edMaxId->text() + QStringLiteral("\nLast Updated:\t") + edLastUpdate->text();
    showMessage(report, OperatorPrompts::MessageType::Information);
}

bool SetupDatabaseTab::btnRefreshStatsClick()
{
    DatabaseStatistics stats;
    QString error;
    bool ok;
    {
        // WaitCursor lives for this block alone, so its destructor has run before the error box
        // opens. The fields are emptied before the read so that old figures do not stand there
        // while it runs.
        WaitCursor wait;
        for (QLineEdit *e : {edVersion, edRecordCount, edMaxId, edLastUpdate})
            e->clear();
        ok = ReadDatabaseStatistics(host().dataModule(), stats, &error);
        // The figures are copied before ok is looked at, so whatever the read put into stats is
        // shown even when it failed.
        edVersion->setText(stats.version);
        edRecordCount->setText(stats.recordCount);
        edMaxId->setText(stats.maxId);
        edLastUpdate->setText(stats.lastUpdate);
    }
    if (!ok)
        showMessage(error, OperatorPrompts::MessageType::Error);
    return ok;
}

void SetupDatabaseTab::btnLocateClick()
{
    TDBInfo info;
    GetDatabaseInfo(host().dataModule().ConnectionString(), info);
    const QString folder = QFileInfo(info.DataSource).absolutePath();
    // The empty source needs its own test: a QDir made from an empty path means the working
    // directory, which exists. A missing folder ends the click without a message; the error box is
    // for a file browser that would not start.
    if (info.DataSource.isEmpty() || !QDir(folder).exists())
        return;
    if (!openFolder(folder))
        showMessage(QStringLiteral("Failed to launch WInodws Explorere"), OperatorPrompts::MessageType::Error);
}

void SetupDatabaseTab::btnDBExplorerClick()
{
    host().runDatabaseExplorer();
}

void SetupDatabaseTab::btnViewMACAddressesClick()
{
    TfrmMACAddress window(host().dataModule(), this);
    // exec returns when the window closes, so an object on the stack lives long enough.
    window.exec();
}
