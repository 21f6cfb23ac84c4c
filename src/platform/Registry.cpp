#include "platform/Registry.h"

#include "platform/AtomicFile.h"
#include "platform/IniFile.h"
#include "platform/RangeLockFile.h"
#include "platform/Secrets.h"
#include "platform/SettingsText.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QRegularExpression>
#include <QSettings>
#include <QStandardPaths>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

namespace {

Q_LOGGING_CATEGORY(lcRegistry, "corvane.platform.registry")

const QString kFileTail = QStringLiteral("/Vantora/registry.ini");

// Marks a key that exists without values: QSettings only knows groups that hold keys.
// No escaped name can take this form, since escaping turns every '%' into "%25".
const QString kKeyMarker = QStringLiteral("%key");
// The nameless (default) value of a key.
const QString kDefaultValue = QStringLiteral("%()");

// Registry names may hold '/' (and value names '\'), which QSettings takes as group
// separators; they are kept inside one name by escaping.
QString escapeName(const QString &name)
{
    if (name.isEmpty())
        return kDefaultValue;
    QString out;
    out.reserve(name.size());
    for (QChar c : name) {
        if (c == QLatin1Char('%'))
            out += QLatin1String("%25");
        else if (c == QLatin1Char('/'))
            out += QLatin1String("%2F");
        else if (c == QLatin1Char('\\'))
            out += QLatin1String("%5C");
        else
            out += c;
    }
    return out;
}

QString unescapeName(const QString &stored)
{
    if (stored == kDefaultValue)
        return QString();
    QString out = stored;
    out.replace(QLatin1String("%2F"), QLatin1String("/"), Qt::CaseInsensitive);
    out.replace(QLatin1String("%5C"), QLatin1String("\\"), Qt::CaseInsensitive);
    out.replace(QLatin1String("%25"), QLatin1String("%"));
    return out;
}

QString join(const QString &group, const QString &key)
{
    return group.isEmpty() ? key : group + QLatin1Char('/') + key;
}

std::optional<QString> findNoCase(const QStringList &names, const QString &wanted)
{
    for (const QString &n : names)
        if (n.compare(wanted, Qt::CaseInsensitive) == 0)
            return n;
    return std::nullopt;
}

// The turn a process takes to read or write the user's hive, so that QSettings never mixes
// up two states of the file. Its lock file lies beside the file the store leads to, so that
// stations reaching one store through links of their own take turns too.
// - QSettings tells one state of the file from the next by its size and its modification
//   time in whole milliseconds, and takes a file that matches both for the one it knows.
//   The Qt of this system also reads a changed file first and only then looks at its size
//   and time: a file replaced in between leaves it with the old content under the new
//   file's size and time, and it then takes the file for unchanged until the next write,
//   working on the old content and writing it back over the new (a value another process
//   reserved meanwhile is lost). So a read shares a lock that a write holds alone.
// - Two writes within one millisecond that leave the file the same size (a mark dropped and
//   a value of the same length rewritten) would look alike as well: each write stamps the
//   file with a time after the last one's (stampAfter), while it still holds the turn.
// The build before took the turn with flock on the same file (beside the link, where the
// store is one): this build takes that too. A turn is waited for a bound at most: a read goes
// on without it (its holder has stopped), a write is refused.
class HiveTurn
{
public:
    enum Kind { Read, Write };

    HiveTurn(const QString &store, Kind kind)
    {
        const QString file = AtomicFile::finalPath(store);
        if (file.isEmpty() || !QFileInfo(QFileInfo(file).absolutePath()).isDir())
            return; // nothing stored yet, and reading makes no folder
        const RangeLockFile::Kind lockKind =
            kind == Write ? RangeLockFile::Kind::Exclusive : RangeLockFile::Kind::Shared;
        m_lock.emplace(file + QStringLiteral(".turn.lock"), 0600, RangeLockFile::Use::Flock);
        m_had = m_lock->lock(0, lockKind, TurnWaitMs, &m_error) == RangeLockFile::Result::Had;
        if (m_had && file != QFileInfo(store).absoluteFilePath()) {
            m_besideLink.emplace(store + QStringLiteral(".turn.lock"), 0600, RangeLockFile::Use::FlockIfThere);
            m_had = m_besideLink->lock(0, lockKind, TurnWaitMs, &m_error) == RangeLockFile::Result::Had;
        }
        if (!m_had)
            qCWarning(lcRegistry).noquote() << "no turn on" << file << ":" << m_error;
    }
    // False when another process kept the turn past the bound, or its lock file cannot be used.
    bool had() const { return m_had; }
    QString error() const { return m_error; }

private:
    static constexpr int TurnWaitMs = 2000;
    std::optional<RangeLockFile> m_lock; // the turn goes when the file closes
    std::optional<RangeLockFile> m_besideLink;
    bool m_had = true;
    QString m_error;
};

// The file's modification time in milliseconds; -1 when there is none.
qint64 modifiedMs(const QByteArray &file)
{
    struct stat st {};
    if (::stat(file.constData(), &st) != 0)
        return -1;
    return qint64(st.st_mtim.tv_sec) * 1000 + st.st_mtim.tv_nsec / 1000000;
}

// Gives a file just written a modification time of its own: now, or a millisecond after the
// one it had before when the clock has not moved on since (or was set back). The file system
// would stamp it with its coarse clock, which moves only every few milliseconds.
void stampAfter(const QByteArray &file, qint64 before)
{
    const qint64 ms = std::max(QDateTime::currentMSecsSinceEpoch(), before + 1);
    const timespec times[2] = {{0, UTIME_OMIT}, {time_t(ms / 1000), long(ms % 1000) * 1000000}};
    if (::utimensat(AT_FDCWD, file.constData(), times, 0) != 0)
        qCWarning(lcRegistry) << "cannot stamp" << file << ":" << strerror(errno);
}

} // namespace

QString Registry::fileName(Hive hive)
{
    if (hive == Hive::CurrentUser)
        return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) + kFileTail;
    QStringList dirs = QStandardPaths::standardLocations(QStandardPaths::GenericConfigLocation);
    if (!dirs.isEmpty())
        dirs.removeFirst(); // the user's own folder
    for (const QString &d : dirs)
        if (QFileInfo::exists(d + kFileTail))
            return d + kFileTail;
    return QStringLiteral("/etc/xdg") + kFileTail;
}

Registry::Registry(Hive hive) : m_hive(hive)
{
    // QSettings reads the file as it is made.
    const QString file = fileName(hive);
    std::optional<HiveTurn> turn;
    if (hive == Hive::CurrentUser)
        turn.emplace(file, HiveTurn::Read);
    m_settings = std::make_unique<QSettings>(file, QSettings::IniFormat);
}

Registry::~Registry() = default;

bool Registry::canRead() const
{
    const QFileInfo info(m_settings->fileName());
    if (!info.exists() && !info.isSymLink())
        return true; // nothing stored yet
    QFile file(info.filePath());
    if (!info.isFile() || !file.open(QIODevice::ReadOnly))
        return false;
    return m_settings->status() != QSettings::FormatError;
}

void Registry::refresh()
{
    std::optional<HiveTurn> turn;
    if (!isReadOnly())
        turn.emplace(m_settings->fileName(), HiveTurn::Read);
    m_settings->sync();
}

QStringList Registry::pathOf(const QString &key) const
{
    const QStringList parts = key.split(QLatin1Char('\\'), Qt::SkipEmptyParts);
    if (key.startsWith(QLatin1Char('\\')))
        return parts;
    return m_current + parts;
}

std::optional<QString> Registry::resolve(const QStringList &elements, QStringList *markers) const
{
    const bool create = markers && !isReadOnly();
    QString group;
    for (const QString &element : elements) {
        m_settings->beginGroup(group);
        const QStringList children = m_settings->childGroups();
        m_settings->endGroup();
        const QString wanted = escapeName(element);
        const std::optional<QString> found = findNoCase(children, wanted);
        if (!found && !create)
            return std::nullopt;
        group = join(group, found.value_or(wanted));
        // Each level is marked so that deleting a subkey leaves its parents in place.
        if (create && !m_settings->contains(join(group, kKeyMarker)))
            *markers << join(group, kKeyMarker);
    }
    return group;
}

QStringList Registry::keyNamesIn(const QStringList &elements) const
{
    QStringList names;
    const std::optional<QString> group = resolve(elements);
    if (!group)
        return names;
    m_settings->beginGroup(*group);
    const QStringList children = m_settings->childGroups();
    m_settings->endGroup();
    for (const QString &c : children)
        names << unescapeName(c);
    return names;
}

QStringList Registry::valueNamesIn(const QStringList &elements) const
{
    QStringList names;
    const std::optional<QString> group = resolve(elements);
    if (!group)
        return names;
    m_settings->beginGroup(*group);
    const QStringList keys = m_settings->childKeys();
    m_settings->endGroup();
    for (const QString &k : keys)
        if (k != kKeyMarker)
            names << unescapeName(k);
    return names;
}

std::optional<QString> Registry::findValue(const QStringList &elements, const QString &name) const
{
    const std::optional<QString> group = resolve(elements);
    if (!group)
        return std::nullopt;
    m_settings->beginGroup(*group);
    const QStringList keys = m_settings->childKeys();
    m_settings->endGroup();
    const std::optional<QString> key = findNoCase(keys, escapeName(name));
    if (!key)
        return std::nullopt;
    return join(*group, *key);
}

QString Registry::readText(const QStringList &elements, const QString &name, const QString &def) const
{
    const std::optional<QString> key = findValue(elements, name);
    if (!key)
        return def;
    const QVariant v = m_settings->value(*key);
    if (v.typeId() == QMetaType::QByteArray)
        return def; // binary data is no text
    if (v.typeId() == QMetaType::QStringList)
        return v.toStringList().join(QLatin1Char(',')); // a hand-edited list, as written
    return v.toString();
}

void Registry::Values::remove(const QString &key)
{
    if (key.isEmpty())
        return;
    map.remove(key);
    const QString below = key + QLatin1Char('/');
    for (auto it = map.lowerBound(below); it != map.end() && it.key().startsWith(below);)
        it = map.erase(it);
}

bool Registry::change(const std::function<bool(Values &copy)> &apply)
{
    if (isReadOnly())
        return false;
    const QString file = m_settings->fileName();
    // The user's hive holds the login password hashes among everything else: it and its
    // folder are the user's alone, also when an earlier version left them open to others.
    if (!Secrets::preparePrivateFile(file, true))
        qCWarning(lcRegistry) << "cannot make private" << file;
    // A link that leads to no file yet: the store it makes is private as well.
    const QString store = AtomicFile::finalPath(file);
    if (!store.isEmpty() && store != QFileInfo(file).absoluteFilePath() && !Secrets::preparePrivateFile(store, false))
        qCWarning(lcRegistry) << "cannot make private" << store;
    const HiveTurn turn(file, HiveTurn::Write);
    if (!turn.had()) {
        m_error = QStringLiteral("Cannot write %1: no turn on it: %2").arg(file, turn.error());
        return false;
    }
    // This object never holds changes of its own (QSettings would keep one the disk refused,
    // in every object on that file in the process, and write it with the next write that
    // succeeds): syncing only reads what others stored, and the change is made on a copy of
    // the values.
    m_settings->sync();
    Values copy;
    for (const QString &key : m_settings->allKeys())
        copy.map.insert(key, m_settings->value(key));
    if (!apply(copy))
        return false;
    const QByteArray stamped = QFile::encodeName(store.isEmpty() ? file : store);
    const qint64 before = modifiedMs(stamped);
    QString reason;
    const bool ok = AtomicFile::replace(file, settingsText(copy.map), &reason);
    if (ok) {
        stampAfter(stamped, before);
        m_error.clear();
    } else {
        qCWarning(lcRegistry).noquote() << "cannot write" << file << ":" << reason;
        m_error = QStringLiteral("Cannot write %1: %2").arg(file, reason);
    }
    m_settings->sync();
    return ok;
}

QStringList Registry::removeLeftovers()
{
    // The earlier builds wrote each change on a name of its own (with QSettings' lock and save
    // files beside it), "registry.ini.<process>-<n>.new", which a killed process left behind.
    static const QRegularExpression earlier(QStringLiteral("^registry\\.ini\\.(\\d+)-\\d+\\.new(\\.lock|\\.[A-Za-z0-9]{6})?$"));
    const QString store = fileName(Hive::CurrentUser);
    const QString folder = QFileInfo(store).absolutePath();
    QStringList removed;
    const QDir dir(folder);
    for (const QString &name : dir.entryList(QDir::Files | QDir::System | QDir::Hidden)) {
        const QRegularExpressionMatch m = earlier.match(name);
        if (!m.hasMatch())
            continue;
        const pid_t pid = pid_t(m.captured(1).toLongLong());
        if (pid > 0 && (::kill(pid, 0) == 0 || errno != ESRCH))
            continue; // its process is still there
        if (QFile::remove(dir.filePath(name)))
            removed << name;
    }
    removed << AtomicFile::removeLeftovers(folder);
    const QString real = QFileInfo(AtomicFile::finalPath(store)).absolutePath();
    if (!real.isEmpty() && real != folder)
        removed << AtomicFile::removeLeftovers(real);
    return removed;
}

bool Registry::writeValue(const QStringList &elements, const QString &name, const QVariant &value)
{
    return change([&](Values &copy) {
        QStringList markers;
        const std::optional<QString> group = resolve(elements, &markers);
        if (!group)
            return false;
        for (const QString &marker : std::as_const(markers))
            copy.setValue(marker, QString());
        const std::optional<QString> existing = findValue(elements, name);
        copy.setValue(existing.value_or(join(*group, escapeName(name))), value);
        return true;
    });
}

bool Registry::removeValue(const QStringList &elements, const QString &name)
{
    return change([&](Values &copy) {
        const std::optional<QString> key = findValue(elements, name);
        if (key)
            copy.remove(*key);
        return key.has_value();
    });
}

bool Registry::removeKey(const QStringList &elements)
{
    if (elements.isEmpty())
        return false; // never the whole hive
    return change([&](Values &copy) {
        const std::optional<QString> group = resolve(elements);
        if (group)
            copy.remove(*group);
        return group.has_value();
    });
}

bool Registry::OpenKey(const QString &key, bool canCreate)
{
    const QStringList path = pathOf(key);
    QStringList markers;
    if (!resolve(path, canCreate ? &markers : nullptr))
        return false;
    if (!markers.isEmpty()) {
        // Made on what the file holds by then, where another process may have made them.
        change([&](Values &copy) {
            QStringList missing;
            resolve(path, &missing);
            for (const QString &marker : std::as_const(missing))
                copy.setValue(marker, QString());
            return !missing.isEmpty();
        });
        if (!resolve(path))
            return false;
    }
    m_current = path;
    return true;
}

void Registry::CloseKey()
{
    m_current.clear();
}

QString Registry::CurrentPath() const
{
    return m_current.join(QLatin1Char('\\'));
}

bool Registry::KeyExists(const QString &key) const
{
    return resolve(pathOf(key)).has_value();
}

bool Registry::DeleteKey(const QString &key)
{
    return removeKey(pathOf(key));
}

QStringList Registry::GetKeyNames() const
{
    return keyNamesIn(m_current);
}

QStringList Registry::GetValueNames() const
{
    return valueNamesIn(m_current);
}

bool Registry::ValueExists(const QString &name) const
{
    return findValue(m_current, name).has_value();
}

bool Registry::DeleteValue(const QString &name)
{
    return removeValue(m_current, name);
}

QString Registry::ReadString(const QString &name, const QString &def) const
{
    return readText(m_current, name, def);
}

int Registry::ReadInteger(const QString &name, int def) const
{
    return IniFile::toInteger(readText(m_current, name, QString()), def);
}

bool Registry::ReadBool(const QString &name, bool def) const
{
    return IniFile::toBool(readText(m_current, name, QString()), def);
}

QByteArray Registry::ReadBinaryData(const QString &name) const
{
    const std::optional<QString> key = findValue(m_current, name);
    if (!key)
        return QByteArray();
    const QVariant v = m_settings->value(*key);
    return v.typeId() == QMetaType::QByteArray ? v.toByteArray() : QByteArray();
}

bool Registry::WriteString(const QString &name, const QString &value)
{
    return writeValue(m_current, name, value);
}

bool Registry::WriteInteger(const QString &name, int value)
{
    return writeValue(m_current, name, QString::number(value));
}

bool Registry::WriteBool(const QString &name, bool value)
{
    return writeValue(m_current, name, value ? QStringLiteral("1") : QStringLiteral("0"));
}

bool Registry::WriteBinaryData(const QString &name, const QByteArray &data)
{
    return writeValue(m_current, name, data);
}

// ---------------------------------------------------------------------------------------

RegIniFile::RegIniFile(const QString &baseKey, Hive hive)
    : Registry(hive)
{
    if (!OpenKey(baseKey, !isReadOnly())) {
        // Reads then give their defaults, as they do for a missing key.
        m_current = pathOf(QLatin1Char('\\') + baseKey);
    }
}

QStringList RegIniFile::sectionPath(const QString &section) const
{
    return m_current + section.split(QLatin1Char('\\'), Qt::SkipEmptyParts);
}

QString RegIniFile::ReadString(const QString &section, const QString &ident, const QString &def) const
{
    return readText(sectionPath(section), ident, def);
}

int RegIniFile::ReadInteger(const QString &section, const QString &ident, int def) const
{
    return IniFile::toInteger(readText(sectionPath(section), ident, QString()), def);
}

bool RegIniFile::ReadBool(const QString &section, const QString &ident, bool def) const
{
    return IniFile::toBool(readText(sectionPath(section), ident, QString()), def);
}

bool RegIniFile::WriteString(const QString &section, const QString &ident, const QString &value)
{
    return writeValue(sectionPath(section), ident, value);
}

bool RegIniFile::WriteInteger(const QString &section, const QString &ident, int value)
{
    return writeValue(sectionPath(section), ident, QString::number(value));
}

bool RegIniFile::WriteBool(const QString &section, const QString &ident, bool value)
{
    return writeValue(sectionPath(section), ident, value ? QStringLiteral("1") : QStringLiteral("0"));
}

QStringList RegIniFile::ReadSection(const QString &section) const
{
    return valueNamesIn(sectionPath(section));
}

QStringList RegIniFile::ReadSections() const
{
    return keyNamesIn(m_current);
}

QStringList RegIniFile::ReadSectionValues(const QString &section) const
{
    QStringList out;
    const QStringList path = sectionPath(section);
    for (const QString &name : valueNamesIn(path))
        out << name + QLatin1Char('=') + readText(path, name, QString());
    return out;
}

bool RegIniFile::EraseSection(const QString &section)
{
    const QStringList path = sectionPath(section);
    if (path.size() == m_current.size())
        return false; // an empty section would be the base key itself
    return removeKey(path);
}

bool RegIniFile::DeleteKey(const QString &section, const QString &ident)
{
    return removeValue(sectionPath(section), ident);
}
