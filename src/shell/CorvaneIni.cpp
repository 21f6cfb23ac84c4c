/*
 * Turns the station's INI file into typed answers and back, through one IniFile that the reading
 * and writing methods share. The exception is unreadable(), which examines the raw bytes on disk
 * instead of asking that object. chooseConfiguration() yields a folder and a base name, and a file
 * on the command line beats the stored [Startup] keys; storing a choice is a separate call,
 * writeChoice(). The getters pass their own defaults, so a missing key still gives a usable value.
 */
#include "shell/CorvaneIni.h"

#include "platform/ComPort.h"
#include "shell/CommandLine.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>

Q_DECLARE_LOGGING_CATEGORY(lcConfig)

namespace {

QString withSeparator(const QString &folder)
{
    return folder.endsWith(QLatin1Char('/')) ? folder : folder + QLatin1Char('/');
}

const QString kStartup = QStringLiteral("Startup");
const QString kBatch = QStringLiteral("Batch Stats");

} // namespace

// m_dataFolder must stay declared before m_ini in the class: members are built in that order, and
// the file's path is made from the finished folder.
CorvaneIni::CorvaneIni(const QString &dataFolder)
    : m_dataFolder(withSeparator(dataFolder)),
      m_ini(m_dataFolder + QStringLiteral("Corvane.INI"))
{
    // The station's own file: a batch id or a folder in the operator's language is kept.
    m_ini.setUtf8WhenNeeded(true);
}

QString CorvaneIni::unreadable() const
{
    QFile file(fileName());
    if (!file.exists())
        return {};
    if (!file.open(QIODevice::ReadOnly))
        return QStringLiteral("%1 cannot be read: %2").arg(fileName(), file.errorString());
    const IniFile::Verdict verdict = IniFile::examine(file.readAll());
    // Odd content is only logged. The returned text depends on verdict.unreadable alone, so such a
    // file still counts as readable.
    if (!verdict.odd.isEmpty())
        qCWarning(lcConfig).noquote() << fileName() << "is read as it stands:" << verdict.odd;
    return verdict.unreadable.isEmpty() ? QString()
                                        : QStringLiteral("%1 cannot be read: %2").arg(fileName(), verdict.unreadable);
}

QMap<QString, QString> CorvaneIni::portMap() const
{
    QMap<QString, QString> map;
    for (const QString &key : m_ini.ReadSection(QStringLiteral("Ports"))) {
        const QString path = m_ini.ReadString(QStringLiteral("Ports"), key, QString());
        if (!path.isEmpty())
            map.insert(key.toUpper(), path);
    }
    return map;
}

void CorvaneIni::applyPortMap() const
{
    PortNames::setMap(portMap());
}

CorvaneIni::Choice CorvaneIni::chooseConfiguration(const QStringList &arguments) const
{
    Choice choice;
    const QString file = CommandLine::configurationArgument(arguments);
    if (!file.isEmpty()) {
        const QFileInfo info(file);
        QString base = info.fileName();
        // Only the last extension goes, so that "line.a.KFG" loads that very file.
        const qsizetype dot = base.lastIndexOf(QLatin1Char('.'));
        // "line.KFG" has its dot at 4 and gives "line". A name without a dot (-1), or with its
        // only dot in front (0), stays whole, so the base never becomes empty.
        if (dot > 0)
            base.truncate(dot);
        choice.dataPath = withSeparator(info.absolutePath());
        choice.useData = base;
        choice.fromCommandLine = true;
        return choice;
    }
    choice.missingArgument = CommandLine::missingConfigurationArgument(arguments);
    QString path = m_ini.ReadString(kStartup, QStringLiteral("DataPath"), m_dataFolder);
    // The default above covers a missing key; a key that is there with no value needs this second
    // step.
    if (path.isEmpty())
        path = m_dataFolder;
    choice.dataPath = withSeparator(QDir::fromNativeSeparators(path));
    choice.useData = m_ini.ReadString(kStartup, QStringLiteral("UseData"), QStringLiteral("DEFAULT"));
    return choice;
}

bool CorvaneIni::writeChoice(const QString &dataPath, const QString &useData)
{
    // The folder goes first, and the name is written only if that succeeded; true means both were
    // stored.
    return m_ini.WriteString(kStartup, QStringLiteral("DataPath"), dataPath)
           && m_ini.WriteString(kStartup, QStringLiteral("UseData"), useData);
}

bool CorvaneIni::setSetupLeftUnsaved(const QString &configFile)
{
    return m_ini.WriteString(kStartup, QStringLiteral("Setup Left Unsaved"), configFile);
}

QString CorvaneIni::takeSetupLeftUnsaved()
{
    const QString key = QStringLiteral("Setup Left Unsaved");
    const QString configFile = m_ini.ReadString(kStartup, key, QString());
    // Removing the key once it is read makes the notice a single one. With nothing stored, the
    // file is not touched.
    if (!configFile.isEmpty())
        m_ini.DeleteKey(kStartup, key);
    return configFile;
}

bool CorvaneIni::toolbarCaptions() const
{
    return m_ini.ReadBool(kStartup, QStringLiteral("Toolbar Captions"), true);
}

bool CorvaneIni::setToolbarCaptions(bool on)
{
    return m_ini.WriteBool(kStartup, QStringLiteral("Toolbar Captions"), on);
}

BatchStats CorvaneIni::readBatch() const
{
    BatchStats b;
    // The same 500 is the default of BatchStats::size; change both together.
    b.size = m_ini.ReadInteger(kBatch, QStringLiteral("Batch Size"), 500);
    b.passed = m_ini.ReadInteger(kBatch, QStringLiteral("Batch Pass"), 0);
    b.failed = m_ini.ReadInteger(kBatch, QStringLiteral("Batch Fail"), 0);
    b.id = m_ini.ReadString(kBatch, QStringLiteral("Batch Id"), QString());
    return b;
}
