#include "dialogs/SetupState.h"

#include "dialogs/SetupHost.h"
#include "dialogs/SetupModel.h"
#include "dialogs/WaitCursor.h"
#include "engine/ScriptFile.h"
#include "platform/OperatorPrompts.h"

#include <QDir>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QSet>

Q_DECLARE_LOGGING_CATEGORY(lcDialogs)

const QString SetupState::ChangedQuestionStart = QStringLiteral(
    "The Corvane Configuration Settings have changed.\nDo you want to save the current Corvane settings to file ");
const QString SetupState::PortClashText = QStringLiteral(
    "You can't use the same 232 port for Corvane and a barcode scanner unless its an Vantora Barcode Multiplexer!");
const QString SetupState::DuplicateNameText =
    QStringLiteral("Duplicate Brix Module names are not allowed.\nPlease re-name - ");
const QString SetupState::DuplicateAddressText =
    QStringLiteral("Duplicate Brix Module Addresses are not allowed.\nPlease re-enter.");
const QString SetupState::SaveFailedText = QStringLiteral("Failed to Save");
const QString SetupState::InvalidFileTypeText = QStringLiteral("Invalid File Type");
const QString SetupState::ConfigurationFilter = QStringLiteral("Corvane Configuration Files(*.KFG)|*.KFG");

QString SetupState::saveFailed(const QString &reason)
{
    return reason.isEmpty() ? SaveFailedText : SaveFailedText + QStringLiteral("\nException:\t") + reason;
}

namespace {

const QString kGeneral = QStringLiteral("General");
const QString kKfg = QStringLiteral(".KFG");

void showError(const QString &text)
{
    OperatorPrompts::instance().message(text, OperatorPrompts::MessageType::Error, OperatorPrompts::Ok);
}

QString channelSection(int channel)
{
    return QStringLiteral("Pell Module ") + QString::number(channel);
}

} // namespace

bool SetupState::NoDuplicates()
{
    const SetupModel &m = m_host.model();
    const int count = channelRows ? channelRows() : m_host.channelCount();
    QSet<QString> names;
    for (int i = 0; i < count; ++i) {
        const QString name = m.value(channelSection(i), QStringLiteral("Name"));
        if (names.contains(name.toUpper())) {
            showError(DuplicateNameText + name);
            return false;
        }
        names.insert(name.toUpper());
    }
    QSet<qint64> addresses;
    for (int i = 0; i < count; ++i) {
        const qint64 address = m.number(channelSection(i), QStringLiteral("Address"));
        if (addresses.contains(address)) {
            showError(DuplicateAddressText);
            return false;
        }
        addresses.insert(address);
    }
    return true;
}

QString SetupState::scannerPort() const
{
    if (scannerPortInUse)
        return scannerPortInUse();
    const SetupModel &m = m_host.model();
    const QString barcode = QStringLiteral("Barcode");
    if (!m.flag(barcode, QStringLiteral("Enabled")) || m.flag(barcode, QStringLiteral("MultiPlexer")))
        return {};
    return m.value(barcode, QStringLiteral("Port 2"));
}

void SetupState::clearScriptCache()
{
    const SetupModel &m = m_host.model();
    const QString script = m.value(channelSection(0), QStringLiteral("Script File"));
    if (script.isEmpty())
        return;
    ClearScriptCache(QDir(m.value(kGeneral, QStringLiteral("Script Path"))).filePath(script));
}

bool SetupState::Save()
{
    // A change the working copy refused is undone and explained; the copy is not saved
    // without it.
    if (!editsStored() || !NoDuplicates())
        return false;
    const QString scanner = scannerPort();
    if (!scanner.isEmpty()
        && scanner.compare(m_host.model().value(kGeneral, QStringLiteral("COM Port")), Qt::CaseInsensitive) == 0) {
        showError(PortClashText);
        return false;
    }
    if (m_host.isDefaultConfiguration())
        return SaveAs();

    bool saved = false;
    QString error;
    if (m_host.workingCopyExists()) {
        const QString dataPath = m_host.dataPath();
        const QString useData = m_host.useData();
        {
            WaitCursor wait;
            if (m_host.copyWorkingCopyToFile(&error)) {
                if (showFirstTab)
                    showFirstTab();
                if (m_host.reload({}, {}, &error)) {
                    m_host.writeChoice(dataPath, useData);
                    saved = true;
                }
            }
        }
        if (saved) {
            OperatorPrompts::instance().message(
                QStringLiteral("Operation: Save Corvane settings to file\nResult:\tPass\n\nThe latest changes to the "
                               "Corvane settings has now been saved to the following Corvane settings file (*.kfg):\n")
                    + QStringLiteral("File name:\t") + useData + QStringLiteral(".KFG\n") + QStringLiteral("File path:\t")
                    + dataPath,
                OperatorPrompts::MessageType::Information, OperatorPrompts::Ok);
            if (closeDialog)
                closeDialog();
        } else {
            showError(saveFailed(error));
        }
    } else {
        showError(QStringLiteral("Failed to find ") + m_host.workingCopyName());
    }
    clearScriptCache();
    return saved;
}

bool SetupState::SaveAs()
{
    if (!editsStored() || !NoDuplicates())
        return false;
    OperatorPrompts::FileRequest request;
    request.title = QStringLiteral("Save Configuration File As...");
    request.folder = m_host.dataPath();
    request.defaultExtension = QStringLiteral("KFG");
    request.filter = ConfigurationFilter;
    request.save = true;
    request.confirmOverwrite = true;
    const std::optional<QString> chosen = OperatorPrompts::instance().chooseFile(request);
    if (!chosen || chosen->isEmpty())
        return false;
    // The base name is the name without its last extension, so a name that does not end
    // in .KFG gets it: "line.v2" must not become "line" and overwrite line.KFG.
    QString target = *chosen;
    if (!target.endsWith(kKfg, Qt::CaseInsensitive))
        target += kKfg;

    QString dataPath, useData, error;
    if (!m_host.writeWorkingCopyAs(target, &dataPath, &useData, &error)) {
        showError(saveFailed(error));
        return false;
    }
    m_host.writeChoice(dataPath, useData);
    if (!m_host.reload(dataPath, useData, &error)) {
        showError(saveFailed(error));
        return false;
    }
    return true;
}

int SetupState::askToSave()
{
    return OperatorPrompts::instance().message(ChangedQuestionStart + QLatin1Char('\'') + m_host.configFileName()
                                                   + QStringLiteral("' before quitting?"),
                                               OperatorPrompts::MessageType::Confirmation,
                                               OperatorPrompts::Yes | OperatorPrompts::No | OperatorPrompts::Cancel);
}

void SetupState::Open()
{
    if (!editsStored())
        return;
    if (m_host.dataChanged()) {
        const int answer = askToSave();
        if (answer == OperatorPrompts::ResultYes) {
            // Loading another file replaces the working copy: changes the user asked to
            // keep must be on disk first.
            if (!Save())
                return;
        } else if (answer != OperatorPrompts::ResultNo) {
            return;
        }
    }
    OperatorPrompts::FileRequest request;
    request.title = QStringLiteral("Select a Configuration File to Open");
    request.folder = m_host.dataPath();
    request.defaultExtension = QStringLiteral("KFG");
    request.filter = ConfigurationFilter;
    const std::optional<QString> chosen = OperatorPrompts::instance().chooseFile(request);
    if (!chosen || chosen->isEmpty())
        return;
    const QFileInfo file(*chosen);
    if (file.suffix().compare(QStringLiteral("KFG"), Qt::CaseInsensitive) != 0 || !file.isFile()) {
        showError(InvalidFileTypeText);
        return;
    }
    const QString dataPath = file.absolutePath() + QLatin1Char('/');
    const QString useData = file.completeBaseName();
    m_host.writeChoice(dataPath, useData);
    QString error;
    if (!m_host.reload(dataPath, useData, &error))
        showError(error.isEmpty() ? InvalidFileTypeText : error);
}

bool SetupState::FormCloseQuery()
{
    // A refused edit is undone, and the close goes on from what the working copy holds.
    editsStored();
    if (!m_host.dataChanged())
        return true;
    const int answer = askToSave();
    if (answer == OperatorPrompts::ResultYes)
        return Save();
    if (answer == OperatorPrompts::ResultNo) {
        QString error;
        m_host.reload({}, {}, &error);
        return true;
    }
    return false;
}

bool SetupState::closeWithoutQuestion()
{
    // A refused edit is undone; what the working copy took stays there.
    editsStored();
    if (!m_host.dataChanged())
        return false;
    qCWarning(lcDialogs).noquote() << "the setup closes without its question: the changes stay in the working copy"
                                   << m_host.workingCopyName() + "," << m_host.configFileName()
                                   << "is not written (the next start makes the working copy anew from it)";
    return true;
}

void SetupState::About()
{
    editsStored();
    m_host.about();
}
