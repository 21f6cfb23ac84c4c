#pragma once
// The program's settings store shared with the maker's other tools, in place of the
// Windows registry. The current user's hive is one ini file per user,
// $XDG_CONFIG_HOME/Vantora/registry.ini; the local machine's hive, which the program only
// reads, is Vantora/registry.ini in the first system configuration folder that has one
// ($XDG_CONFIG_DIRS, normally /etc/xdg).
//
// Key paths keep their Windows form ("Software\Vantora\Tools"); key and value names
// compare without regard to case and keep the spelling they were created with. Every
// value is stored as text (numbers in decimal, booleans as "1"/"0") except binary data,
// and every change is on disk when the call returns. Reads never fail: a missing key or
// value, or one of the wrong kind, gives the default, and reading creates nothing.

#include <QByteArray>
#include <QMap>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <functional>
#include <memory>
#include <optional>

class QSettings;

class Registry
{
public:
    enum class Hive { CurrentUser, LocalMachine };

    explicit Registry(Hive hive = Hive::CurrentUser);
    virtual ~Registry();
    Registry(const Registry &) = delete;
    Registry &operator=(const Registry &) = delete;

    static QString fileName(Hive hive);
    // Removes what writes of the user's hive killed before they ended left beside it (and
    // beside the file it leads to), earlier builds' work files included; what a live process
    // is writing stays. Returns the names removed.
    static QStringList removeLeftovers();
    bool isReadOnly() const { return m_hive == Hive::LocalMachine; }
    // False when the hive's file exists but cannot be read (no permission, not a file,
    // not in ini form): its reads then give defaults that are not what is stored.
    bool canRead() const;
    // Takes in what another process has stored since this object last looked.
    void refresh();

    // A key path is taken from the open key, or from the hive's root when it starts with
    // '\' or no key is open. A read-only hive never creates keys.
    bool OpenKey(const QString &key, bool canCreate);
    void CloseKey();
    QString CurrentPath() const;

    bool KeyExists(const QString &key) const;
    // Deletes the key with everything below it.
    bool DeleteKey(const QString &key);
    QStringList GetKeyNames() const;
    QStringList GetValueNames() const;

    // Values of the open key.
    bool ValueExists(const QString &name) const;
    bool DeleteValue(const QString &name);
    QString ReadString(const QString &name, const QString &def = QString()) const;
    int ReadInteger(const QString &name, int def = 0) const;
    bool ReadBool(const QString &name, bool def = false) const;
    // Empty when the value is missing or not binary.
    QByteArray ReadBinaryData(const QString &name) const;
    bool WriteString(const QString &name, const QString &value);
    bool WriteInteger(const QString &name, int value);
    bool WriteBool(const QString &name, bool value);
    bool WriteBinaryData(const QString &name, const QByteArray &data);
    // Why the last change that failed was not stored ("Cannot write …: No space left on
    // device"); empty after one that was.
    QString errorString() const { return m_error; }

protected:
    // The stored group of a key given as path elements, or nothing when it is missing; with
    // markers, a missing key is named as it will be made, and the values that make its
    // levels exist are added to the list.
    std::optional<QString> resolve(const QStringList &elements, QStringList *markers = nullptr) const;
    QStringList pathOf(const QString &key) const;
    QStringList keyNamesIn(const QStringList &elements) const;
    QStringList valueNamesIn(const QStringList &elements) const;
    std::optional<QString> findValue(const QStringList &elements, const QString &name) const;
    QString readText(const QStringList &elements, const QString &name, const QString &def) const;
    bool writeValue(const QStringList &elements, const QString &name, const QVariant &value);
    bool removeValue(const QStringList &elements, const QString &name);
    bool removeKey(const QStringList &elements);
    // What a change works on: every value of the hive by its QSettings key ("Group/Sub/Name").
    struct Values
    {
        QMap<QString, QVariant> map;
        void setValue(const QString &key, const QVariant &value) { map.insert(key, value); }
        // A value, or a key with everything below it.
        void remove(const QString &key);
    };
    // One change of the user's hive, made on what the file holds now, alone against every
    // other process: the change (false: nothing to do) works on the values read, and the
    // whole file is replaced by one synced write (AtomicFile) where the store lives, also at
    // the end of a chain of links. A change the disk refused leaves nothing behind, neither in
    // the file nor in memory, to reach the file later.
    bool change(const std::function<bool(Values &copy)> &apply);

    QStringList m_current;

private:
    Hive m_hive;
    std::unique_ptr<QSettings> m_settings;
    QString m_error;
};

// The ini-style view of a key that the program uses for most of its settings: a section
// is a subkey of the open key (the base key unless another was opened) (a '\' in it makes nested subkeys, an empty section is the
// base key itself) and an identifier is a value in it.
class RegIniFile : public Registry
{
public:
    // Opens the base key, creating it when missing (unless the hive is read-only).
    explicit RegIniFile(const QString &baseKey, Hive hive = Hive::CurrentUser);

    using Registry::ReadString;
    using Registry::ReadInteger;
    using Registry::ReadBool;
    using Registry::WriteString;
    using Registry::WriteInteger;
    using Registry::WriteBool;
    using Registry::DeleteKey;

    QString ReadString(const QString &section, const QString &ident, const QString &def) const;
    int ReadInteger(const QString &section, const QString &ident, int def) const;
    bool ReadBool(const QString &section, const QString &ident, bool def) const;
    bool WriteString(const QString &section, const QString &ident, const QString &value);
    bool WriteInteger(const QString &section, const QString &ident, int value);
    bool WriteBool(const QString &section, const QString &ident, bool value);

    // Value names of a section, subkey names of the base key, "name=value" of a section.
    QStringList ReadSection(const QString &section) const;
    QStringList ReadSections() const;
    QStringList ReadSectionValues(const QString &section) const;
    bool EraseSection(const QString &section);
    bool DeleteKey(const QString &section, const QString &ident);

private:
    QStringList sectionPath(const QString &section) const;
};
