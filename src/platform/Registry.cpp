#include "platform/Registry.h"

#include "platform/IniFile.h"
#include "platform/Secrets.h"

#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QSettings>
#include <QStandardPaths>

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

Registry::Registry(Hive hive)
    : m_hive(hive), m_settings(std::make_unique<QSettings>(fileName(hive), QSettings::IniFormat))
{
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
    m_settings->sync();
}

QStringList Registry::pathOf(const QString &key) const
{
    const QStringList parts = key.split(QLatin1Char('\\'), Qt::SkipEmptyParts);
    if (key.startsWith(QLatin1Char('\\')))
        return parts;
    return m_current + parts;
}

std::optional<QString> Registry::resolve(const QStringList &elements, bool create) const
{
    if (create && isReadOnly())
        create = false;
    QString group;
    bool made = false;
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
        if (create && !m_settings->contains(join(group, kKeyMarker))) {
            m_settings->setValue(join(group, kKeyMarker), QString());
            made = true;
        }
    }
    if (made && !const_cast<Registry *>(this)->flush())
        return std::nullopt;
    return group;
}

QStringList Registry::keyNamesIn(const QStringList &elements) const
{
    QStringList names;
    const std::optional<QString> group = resolve(elements, false);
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
    const std::optional<QString> group = resolve(elements, false);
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
    const std::optional<QString> group = resolve(elements, false);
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

bool Registry::flush()
{
    // The user's hive holds the login password hashes among everything else: it and its
    // folder are the user's alone, also when an earlier version left them open to others.
    if (!isReadOnly() && !Secrets::preparePrivateFile(m_settings->fileName(), true))
        qCWarning(lcRegistry) << "cannot make private" << m_settings->fileName();
    m_settings->sync();
    if (m_settings->status() != QSettings::NoError) {
        qCWarning(lcRegistry) << "cannot write" << m_settings->fileName();
        return false;
    }
    return true;
}

bool Registry::writeValue(const QStringList &elements, const QString &name, const QVariant &value)
{
    if (isReadOnly())
        return false;
    const std::optional<QString> group = resolve(elements, true);
    if (!group)
        return false;
    const std::optional<QString> existing = findValue(elements, name);
    m_settings->setValue(existing.value_or(join(*group, escapeName(name))), value);
    return flush();
}

bool Registry::removeValue(const QStringList &elements, const QString &name)
{
    if (isReadOnly())
        return false;
    const std::optional<QString> key = findValue(elements, name);
    if (!key)
        return false;
    m_settings->remove(*key);
    return flush();
}

bool Registry::removeKey(const QStringList &elements)
{
    if (isReadOnly() || elements.isEmpty())
        return false; // never the whole hive
    const std::optional<QString> group = resolve(elements, false);
    if (!group)
        return false;
    m_settings->remove(*group);
    return flush();
}

bool Registry::OpenKey(const QString &key, bool canCreate)
{
    const QStringList path = pathOf(key);
    if (!resolve(path, canCreate))
        return false;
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
    return resolve(pathOf(key), false).has_value();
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
