/*
 * Pairs a configuration file with the working copy beside it and moves whole files between the
 * two. Opening copies the .KFG to the .KF~ and hands out an IniFile on that copy, so edits stay
 * away from the .KFG until a save copies the bytes back. The object holds just a folder and a base
 * name; both paths are worked out again from these on each use. A save therefore takes what is on
 * disk in the working copy, and needs one opened earlier.
 */
#include "shell/ConfigurationFile.h"
#include "platform/AtomicFile.h"

#include "platform/IniFile.h"
#include "platform/Paths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>

Q_DECLARE_LOGGING_CATEGORY(lcConfig)

namespace {

bool readBytes(const QString &path, QByteArray &out, QString *error)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) {
        if (error)
            *error = f.errorString();
        return false;
    }
    out = f.readAll();
    return true;
}

bool writeBytes(const QString &path, const QByteArray &bytes, QString *error)
{
    QString reason;
    if (AtomicFile::replace(path, bytes, &reason))
        return true;
    // Both texts go into one arg call, so a "%2" inside the path is not taken for a placeholder.
    if (error)
        *error = QStringLiteral("Cannot write %1: %2").arg(path, reason);
    return false;
}

// Lines as a string list loads them: CR LF or LF ends a line, no empty last line. The text
// is compared, as the working copy reads it, not the bytes: a working copy that went over to
// UTF-8 for a letter since taken out again holds what its 8-bit .KFG holds.
QStringList linesOf(const QByteArray &bytes)
{
    // For example "a\r\nb\n" becomes "a\nb\n", splits into "a", "b" and an empty text, and ends as
    // two lines. A missing final line break thus makes no difference, and empty input gives an
    // empty list.
    QString text = IniFile::textOf(bytes, IniFile::Encoding::Latin1, true);
    text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    QStringList lines = text.split(QLatin1Char('\n'));
    // One empty entry goes, the one after the final line break; blank lines before it stay and
    // count in the comparison.
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    return lines;
}

} // namespace

ConfigurationFile::ConfigurationFile(const QString &dataPath, const QString &useData)
    : m_dataPath(QDir::cleanPath(dataPath)), m_useData(useData)
{
}

// Splits a path into folder and base name. The folder is made absolute here, so a later change of
// the current directory does not move the configuration.
ConfigurationFile ConfigurationFile::fromFile(const QString &kfgPath)
{
    const QFileInfo info(Paths::resolveIn(QDir::currentPath(), kfgPath));
    QString base = info.fileName();
    const qsizetype dot = base.lastIndexOf(QLatin1Char('.'));
    // Only the last extension goes: "line.v2.kfg" gives "line.v2". A name whose only dot comes
    // first is kept whole.
    if (dot > 0)
        base.truncate(dot);
    return ConfigurationFile(info.absolutePath(), base);
}

ConfigurationFile ConfigurationFile::defaultConfiguration()
{
    return ConfigurationFile(Paths::userDataFolder(), QStringLiteral("DEFAULT"));
}

QString ConfigurationFile::configPath() const
{
    return Paths::findFile(m_dataPath, m_useData + QStringLiteral(".KFG"));
}

QString ConfigurationFile::workingPath() const
{
    // Beside the configuration as it exists, so that "line.kfg" gets "line.KF~".
    const QFileInfo config(configPath());
    QString base = config.fileName();
    // Four characters are the length of ".KFG" in either case: "line.v2.kfg" has 11, leaving the 7
    // of "line.v2".
    base.truncate(base.size() - 4);
    return config.absolutePath() + QLatin1Char('/') + base + QStringLiteral(".KF~");
}

// Compares full paths without case, so the default configuration is recognised however its name
// was typed.
bool ConfigurationFile::isDefault() const
{
    const QString mine = QFileInfo(configPath()).absoluteFilePath();
    const QString def = QFileInfo(defaultConfiguration().configPath()).absoluteFilePath();
    return mine.compare(def, Qt::CaseInsensitive) == 0;
}

std::unique_ptr<IniFile> ConfigurationFile::openWorkingCopy(QString *error) const
{
    const QString config = configPath();
    if (isNull() || !QFileInfo(config).isFile()) {
        if (error)
            *error = QStringLiteral("File Not Found");
        return nullptr;
    }
    QByteArray bytes;
    QString reason;
    if (!readBytes(config, bytes, &reason)) {
        reason = QStringLiteral("%1 cannot be read: %2").arg(config, reason);
    } else if (const IniFile::Verdict verdict = IniFile::examine(bytes); !verdict.unreadable.isEmpty()) {
        reason = QStringLiteral("%1 cannot be read: %2").arg(config, verdict.unreadable);
    } else {
        // The verdict from the condition above is still in scope here. Oddities are only logged;
        // unreadable content has already ended the load.
        if (!verdict.odd.isEmpty())
            qCWarning(lcConfig).noquote() << config << "is read as it stands:" << verdict.odd;
        // A working copy that already holds the text needs no write: a station whose disk is
        // full still starts on it.
        QByteArray working;
        // The comparison is by bytes. A working copy that differs is overwritten, so edits left in
        // it from an earlier session do not survive opening.
        if ((readBytes(workingPath(), working, nullptr) && working == bytes)
            || writeBytes(workingPath(), bytes, &reason)) {
            // Only this system reads a configuration: a name in the operator's language is
            // kept (the file turns to UTF-8), not refused.
            auto ini = std::make_unique<IniFile>(workingPath());
            ini->setUtf8WhenNeeded(true);
            return ini;
        }
    }
    // Reached when reading, examining or writing failed; reason then holds the matching text. A
    // missing file has returned earlier, without a log entry.
    qCWarning(lcConfig).noquote() << reason;
    if (error)
        *error = reason;
    return nullptr;
}

// Line endings do not count as a change, but the order of lines does. If either file cannot be
// read the answer is false.
bool ConfigurationFile::dataChanged() const
{
    QByteArray working, config;
    if (!readBytes(workingPath(), working, nullptr) || !readBytes(configPath(), config, nullptr))
        return false;
    return linesOf(working) != linesOf(config);
}

// The default configuration is never overwritten from here: the caller gets UseSaveAs, with error
// left untouched, and has to ask for another name.
ConfigurationFile::SaveResult ConfigurationFile::save(QString *error) const
{
    if (isDefault())
        return SaveResult::UseSaveAs;
    return copyWorkingCopy(error);
}

// Does not check for the default configuration itself; save does that before calling. The bytes
// are copied unchanged, so the .KFG takes on whatever encoding the working copy has.
ConfigurationFile::SaveResult ConfigurationFile::copyWorkingCopy(QString *error) const
{
    const QString working = workingPath();
    if (!QFileInfo(working).isFile()) {
        if (error)
            *error = QStringLiteral("Failed to find ") + working;
        return SaveResult::WorkingCopyMissing;
    }
    QByteArray bytes;
    QString reason;
    if (!readBytes(working, bytes, &reason)) {
        reason = QStringLiteral("Cannot read %1: %2").arg(working, reason);
    } else if (writeBytes(configPath(), bytes, &reason)) {
        return SaveResult::Saved;
    }
    qCWarning(lcConfig).noquote() << "saving" << configPath() << "failed:" << reason;
    if (error)
        *error = reason;
    return SaveResult::Failed;
}

// Writes the working copy under a new name and returns the object for it, or a default-constructed
// one on failure. This object and its files stay as they are.
ConfigurationFile ConfigurationFile::saveAs(const QString &newKfgPath, QString *error) const
{
    QByteArray bytes;
    QString reason;
    const ConfigurationFile target = fromFile(newKfgPath);
    if (!readBytes(workingPath(), bytes, &reason)) {
        reason = QStringLiteral("Cannot read %1: %2").arg(workingPath(), reason);
    } else if (writeBytes(target.DataPath() + QLatin1Char('/') + target.UseData() + QStringLiteral(".KFG"), bytes,
                          &reason)) {
        // No working copy exists for the new name through this call; openWorkingCopy on the
        // returned object makes one.
        return target;
    }
    qCWarning(lcConfig).noquote() << "saving as" << newKfgPath << "failed:" << reason;
    if (error)
        *error = reason;
    return {};
}
