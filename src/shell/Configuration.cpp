/*
 * Keeps a station's settings in memory as one text per row of a fixed key table, and carries them
 * to and from an ini file. The table gives each key its type, default and range, and m_values runs
 * parallel to it, so one index finds both. load fills the values from the defaults and the working
 * copy; after that setValue normalises a change, writes it to the working copy and only then takes
 * it into the model. Passwords cross between clear and sealed form on the way. The fast-baud keys
 * sit in a section named after the current port, so the port must be known first.
 */
#include "shell/Configuration.h"

#include "platform/IniFile.h"
#include "platform/Secrets.h"
#include "records/DModule.h"

#include <QHash>
#include <QLoggingCategory>

#include <algorithm>
#include <optional>

Q_LOGGING_CATEGORY(lcConfig, "corvane.config")

namespace Cfg {

// Two pictures per state, one row each. The row number becomes the key in [Bitmaps], "0" for the
// file and "0 Bitmap" for the caption, so moving a row would attach file names already stored to
// another state.
const BitmapRow kDefaultStateBitmaps[kBitmapRows] = {
    {"Programming Stopped 1", "Wait.bmp"},      {"Programming Stopped 2", "Wait.bmp"},
    {"Waiting for Target 1", "Connect1.bmp"},   {"Waiting for Target 2", "Connect2.bmp"},
    {"Now Programming 1", "Program3.bmp"},      {"Now Programming 2", "Program6.bmp"},
    {"Programming Success 1", "Pass1.bmp"},     {"Programming Success 2", "Pass2.bmp"},
    {"Programming Error 1", "BrixError1.bmp"},  {"Programming Error 2", "BrixError2.bmp"},
    {"Fail 1", "Fail1.bmp"},                    {"Fail 2", "Fail2.bmp"},
    {"Comms Error 1", "CommsError1.bmp"},       {"Comms Error 2", "CommsError2.bmp"},
    {"Wait for Database 1", "WAITdb2.bmp"},     {"Wait for Database 2", "WAITdb2.bmp"},
    {"Barcode 1", "WaitBarcode.bmp"},           {"Barcode 2", "WaitBarcode.bmp"},
};

namespace {

// The section of the fast-baud keys follows the programmer port; the table holds them
// once under this name and the model maps "COM<n>" of the current port onto it.
const QLatin1String kPortSection("COM%1");

// Upper limit for times in milliseconds: 10,000,000 ms is 10,000 seconds, a little under three
// hours.
constexpr qint64 kLongMs = 10'000'000;

// A row of constant text from which buildTable makes a KeyDescription. Equal min and max, as in
// the many rows with 0 and 0, mean that the number has no range.
struct Row
{
    const char *section;
    const char *key;
    Type type;
    const char *def;
    Default kind;
    qint64 min, max;
};

// The fixed sections, in the order the configuration load reads them where it matters.
const Row kFixedRows[] = {
    {"General", "No of Pell", Type::Int, "1", Default::Literal, 1, kMaxChannels},
    {"General", "Script Path", Type::Text, "", Default::ScriptFolder, 0, 0},
    {"General", "Broadcast Mode", Type::Bool, "0", Default::Literal, 0, 0},
    {"General", "Prompt PCF Mode", Type::Bool, "0", Default::Literal, 0, 0},
    {"General", "COM Port", Type::Text, "COM1", Default::Literal, 0, 0},
    {"General", "Baud Rate", Type::Text, "38400", Default::Literal, 0, 0},
    {"General", "Timeout", Type::DecimalText, "1000", Default::Literal, 100, kLongMs},
    {"General", "Stop Bits", Type::Int, "1", Default::Literal, 1, 2},
    {"General", "Retry", Type::DecimalText, "3", Default::Literal, 1, 5},
    {"General", "Process Interval", Type::DecimalText, "333", Default::Literal, 50, 1000},
    {"General", "Flush Channels", Type::Bool, "", Default::VantoraFlushChannels, 0, 0},
    {"General", "Flush Delay", Type::Int, "", Default::VantoraFlushDelay, 0, 1000},
    {"General", "AutoMUX", Type::Bool, "1", Default::Literal, 0, 0},
    {"General", "Incremental from Registry", Type::Bool, "", Default::IncrementalFromRegistry, 0, 0},
    {"General", "Connect Shortcut", Type::Text, "C", Default::Literal, 0, 0},
    {"General", "Show Abort Button", Type::Bool, "1", Default::Literal, 0, 0},
    {"General", "Supervisor Shutdown", Type::Bool, "0", Default::Literal, 0, 0},
    {"General", "Supervisor Production", Type::Bool, "0", Default::Literal, 0, 0},
    {"General", "Autoprogram Startup", Type::Bool, "0", Default::Literal, 0, 0},
    {"General", "Clear at Startup", Type::Bool, "0", Default::Literal, 0, 0},
    {"General", "Logging", Type::Bool, "0", Default::Literal, 0, 0},
    {"General", "Clear Prog Errors", Type::Bool, "0", Default::Literal, 0, 0},
    {"General", "Batch Counting", Type::Bool, "0", Default::Literal, 0, 0},
    {"General", "Tray", Type::Bool, "0", Default::Literal, 0, 0},
    {"General", "Start Minimized", Type::Bool, "0", Default::Literal, 0, 0},
    {"General", "Confirm Shutdown", Type::Bool, "1", Default::Literal, 0, 0},
    {"General", "IgnoreFlashTest", Type::Bool, "1", Default::Literal, 0, 0},
    {"General", "Debug On Status Bar", Type::Bool, "0", Default::Literal, 0, 0},
    {"General", "IgnoreComportErrors", Type::Bool, "0", Default::Literal, 0, 0},
    {"General", "ShowWelcomeScreen", Type::Bool, "0", Default::Literal, 0, 0},
    // The maker's download page (Help > Download Page); no address is built in.
    {"General", "Download Page", Type::Text, "", Default::Literal, 0, 0},

    {"COM%1", "QDK FastBaud", Type::Bool, "0", Default::Literal, 0, 0},
    {"COM%1", "TempBaudRate", Type::Int, "38400", Default::Literal, 0, 0},

    {"Corvane Debug", "Enabled", Type::Bool, "0", Default::Literal, 0, 0},
    {"Corvane Debug", "LogFile", Type::Text, "CorvaneLog.txt", Default::DataFile, 0, 0},
    {"Corvane Debug", "Commands Enabled", Type::Bool, "0", Default::Literal, 0, 0},
    {"Corvane Debug", "Commands LogFile", Type::Text, "CorvaneCommands.txt", Default::DataFile, 0, 0},

    {"Barcode", "Enabled", Type::Bool, "0", Default::Literal, 0, 0},
    {"Barcode", "Scan Retries", Type::Int, "3", Default::Literal, 1, 99},
    {"Barcode", "MultiPlexer", Type::Bool, "1", Default::Literal, 0, 0},
    {"Barcode", "Address1", Type::Text, "F", Default::Literal, 0, 0},
    {"Barcode", "Address2", Type::Text, "E", Default::Literal, 0, 0},
    {"Barcode", "232 Scanner", Type::Text, "", Default::Literal, 0, 0},
    {"Barcode", "Port 2", Type::Text, "COM2", Default::Literal, 0, 0},
    {"Barcode", "Timeout 2", Type::Int, "100", Default::Literal, 100, kLongMs},
    {"Barcode", "ScannerID", Type::Text, "1", Default::Literal, 0, 0},

    {"Display Repository", "Enabled", Type::Bool, "0", Default::Literal, 0, 0},
    {"Display Repository", "Description", Type::Text, "", Default::Literal, 0, 0},
    {"Display Repository", "INC", Type::Text, "INC1", Default::Literal, 0, 0},

    {"Zip", "Embedded", Type::Bool, "0", Default::Literal, 0, 0},
    {"Zip", "File", Type::Text, "", Default::Literal, 0, 0},
    {"Zip", "Password", Type::ProtectedText, "", Default::Literal, 0, 0},

    {"Report", "On Script Pass", Type::Bool, "0", Default::Literal, 0, 0},
    {"Report", "On Script Fail", Type::Bool, "0", Default::Literal, 0, 0},

    {"Startup", "Splash Screen", Type::Bool, "1", Default::Literal, 0, 0},

    {"Bitmaps", "Dynamic Load", Type::Bool, "0", Default::Literal, 0, 0},

    {"Global Connection", "Radio", Type::Int, "1", Default::Literal, 0, 0},
    {"Global Connection", "Wait Status", Type::Text, "REMOTESTART", Default::Literal, 0, 0},
    {"Global Connection", "Flush", Type::Bool, "0", Default::Literal, 0, 0},
    {"Global Connection", "Jig Debounce", Type::Int, "200", Default::Literal, 100, kLongMs},
    {"Global Connection", "Print Delay", Type::Int, "0", Default::Literal, 0, kLongMs},
    {"Global Connection", "Disconnect Delay", Type::Int, "0", Default::Literal, 0, kLongMs},

    {"Global Options", "Connection String", Type::Text, "Connect", Default::Literal, 0, 0},
    {"Global Options", "Disconnect String", Type::Text, "Disconnect", Default::Literal, 0, 0},
    {"Global Options", "Disconnecting String", Type::Text, "Disconnecting", Default::Literal, 0, 0},
    {"Global Options", "Success Message", Type::MessageText, "", Default::Literal, 0, 0},
    {"Global Options", "Printing", Type::Int, "0", Default::Literal, 0, 0},
    {"Global Options", "Parallel Port", Type::Text, "LPT1", Default::Literal, 0, 0},
    {"Global Options", "Brother Printer", Type::Text, "", Default::Literal, 0, 0},
    {"Global Options", "Printing Pass Template", Type::Text, "", Default::Literal, 0, 0},
    {"Global Options", "Printing Fail Template", Type::Text, "", Default::Literal, 0, 0},
    {"Global Options", "Collection", Type::Text, "", Default::Literal, 0, 0},
    {"Global Options", "Default Project1", Type::Text, "", Default::Literal, 0, 0},
    {"Global Options", "Default Project2", Type::Text, "", Default::Literal, 0, 0},
    {"Global Options", "Default Project3", Type::Text, "", Default::Literal, 0, 0},

    {"DB", "Connection", Type::ConnectionText, "", Default::Literal, 0, 0},
    // The key that protects the private keys in records: one file shared by every station of
    // a database (the file, never the key, is named here).
    {"DB", "Site Key File", Type::Text, "s2-site.key", Default::DataFile, 0, 0},
};

// Connection-type codes whose notes the configuration may hold.
constexpr int kConnectionCodes = 14;

// Joins the fixed rows with those that repeat per channel, picture and connection type. The order
// is also the order in which load and storeAll go through the keys.
std::vector<KeyDescription> buildTable()
{
    std::vector<KeyDescription> table;
    // Keys that belong to no channel carry channel -1; the channel rows pass their number, from
    // which defaultFor derives name and address.
    auto add = [&table](const QString &section, const QString &key, Type type, const QString &def,
                        Default kind = Default::Literal, qint64 min = 0, qint64 max = 0, int channel = -1) {
        table.push_back({section, key, type, def, kind, min, max, channel});
    };
    for (const Row &r : kFixedRows)
        add(QLatin1String(r.section), QLatin1String(r.key), r.type, QLatin1String(r.def), r.kind, r.min, r.max);
    // Rows exist for the greatest number of channels, not the configured one, so the settings of a
    // channel survive while the count is lowered.
    for (int n = 0; n < kMaxChannels; ++n) {
        const QString section = QStringLiteral("Pell Module %1").arg(n);
        add(section, QStringLiteral("Name"), Type::Text, {}, Default::ChannelName, 0, 0, n);
        add(section, QStringLiteral("Address"), Type::Int, {}, Default::ChannelAddress, 0, 31, n);
        // This key is a text and not a boolean: channel() takes a channel as enabled only when it
        // reads exactly "Enabled".
        add(section, QStringLiteral("Enabled"), Type::Text, QStringLiteral("Enabled"), Default::Literal, 0, 0, n);
        add(section, QStringLiteral("Script File"), Type::Text, {}, Default::Literal, 0, 0, n);
        const QString mux = QStringLiteral("MUX Programmer %1").arg(n);
        add(mux, QStringLiteral("Type"), Type::Text, {}, Default::Literal, 0, 0, n);
        for (int j = 0; j < 8; ++j)
            add(mux, QStringLiteral("Channel%1").arg(j), Type::Bool, QStringLiteral("1"), Default::Literal, 0, 0, n);
    }
    for (int i = 0; i < kBitmapRows; ++i) {
        add(QStringLiteral("Bitmaps"), QString::number(i), Type::Text,
            QLatin1String(kDefaultStateBitmaps[i].file));
        add(QStringLiteral("Bitmaps"), QStringLiteral("%1 Bitmap").arg(i), Type::Text,
            QLatin1String(kDefaultStateBitmaps[i].caption));
    }
    for (int code = 0; code < kConnectionCodes; ++code) {
        add(QStringLiteral("Global Connection"), QStringLiteral("Connection Notes %1").arg(code),
            Type::NotesText, {});
        add(QStringLiteral("Global Connection"), QStringLiteral("Disconnection Notes %1").arg(code),
            Type::NotesText, {});
    }
    return table;
}

// Lower case makes lookups ignore case, as is usual for ini files. The line break between the
// parts keeps "ab" with "c" apart from "a" with "bc".
QString indexKey(const QString &section, const QString &key)
{
    return section.toLower() + QLatin1Char('\n') + key.toLower();
}

const QHash<QString, int> &index()
{
    // Built on first use and kept for the whole run, so a lookup costs one hash access instead of
    // a walk through the table.
    static const QHash<QString, int> map = [] {
        QHash<QString, int> m;
        const auto &table = keyTable();
        for (int i = 0; i < int(table.size()); ++i)
            m.insert(indexKey(table[size_t(i)].section, table[size_t(i)].key), i);
        return m;
    }();
    return map;
}

bool isNumeric(Type t)
{
    // Booleans count as numbers here, and load takes them out again because they go through
    // fromFileForm.
    return t == Type::Int || t == Type::DecimalText || t == Type::Bool;
}

// Whole numbers as the class library reads them; nothing when the text is not one.
std::optional<qint64> parseNumber(const QString &text)
{
    // The text is read twice with different fallbacks. "12" gives 12 both times, while "abc" gives
    // 0 and then 1, and the difference shows that it is no number. A single read could not tell
    // "abc" from "0".
    const int a = IniFile::toInteger(text, 0);
    const int b = IniFile::toInteger(text, 1);
    if (a != b)
        return std::nullopt;
    return a;
}

// The keys whose non-numeric value the configuration load cannot convert.
bool strictNumber(const KeyDescription &d)
{
    // A bad text in one of these three keys makes load fail; in any other number key it just
    // leaves the default in place.
    return d.section == QLatin1String("General")
           && (d.key == QLatin1String("No of Pell") || d.key == QLatin1String("Timeout")
               || d.key == QLatin1String("Process Interval"));
}

} // namespace

// The table is built once and does not change afterwards. Other code turns a row's address into
// its index by subtracting the start of the table, so it must never be copied for that or grow.
const std::vector<KeyDescription> &keyTable()
{
    static const std::vector<KeyDescription> table = buildTable();
    return table;
}

// Returns null for a key the table does not hold. The fast-baud keys are found only under the
// table's own section name "COM%1"; rowOf translates a real port name.
const KeyDescription *describe(const QString &section, const QString &key)
{
    const auto it = index().constFind(indexKey(section, key));
    return it == index().constEnd() ? nullptr : &keyTable()[size_t(*it)];
}

} // namespace Cfg

using namespace Cfg;

// Fills the model with defaults for an empty environment, so it can be read before any load. The
// script path is then the relative "Scripts".
Configuration::Configuration()
{
    Environment env;
    m_values.resize(keyTable().size());
    for (size_t i = 0; i < keyTable().size(); ++i)
        m_values[i] = defaultFor(keyTable()[i], env);
}

// Works out a key's default from its kind. Some kinds depend on the environment, which is why the
// table cannot hold them as finished text.
QString Configuration::defaultFor(const KeyDescription &d, const Environment &env) const
{
    switch (d.defaultKind) {
    case Default::Literal:
        return d.defaultText;
    case Default::ScriptFolder:
        return env.programFolder.isEmpty() ? QStringLiteral("Scripts")
                                           : env.programFolder + QStringLiteral("/Scripts");
    case Default::DataFile:
        // Without a data folder the bare file name is the default; with "/data" the log file
        // becomes "/data/CorvaneLog.txt".
        return env.dataFolder.isEmpty() ? d.defaultText : env.dataFolder + QLatin1Char('/') + d.defaultText;
    case Default::VantoraFlushChannels:
        return env.vantoraFlushChannels ? QStringLiteral("1") : QStringLiteral("0");
    case Default::VantoraFlushDelay:
        return QString::number(env.vantoraFlushDelay);
    case Default::IncrementalFromRegistry:
        return env.incrementalFromRegistry ? QStringLiteral("1") : QStringLiteral("0");
    case Default::ChannelName:
        // Channels count from 0 inside and from 1 in their names: channel 0 is "Brix1" by default
        // but has address 0.
        return QStringLiteral("Brix%1").arg(d.channel + 1);
    case Default::ChannelAddress:
        return QString::number(d.channel);
    }
    return d.defaultText;
}

// File form to model form. legacyPlain tells that a password was found in clear.
QString Configuration::fromFileForm(const KeyDescription &d, const QString &stored, bool *legacyPlain) const
{
    *legacyPlain = false;
    // Only booleans, multi-line texts and passwords differ between file and model; other types
    // pass unchanged.
    switch (d.type) {
    case Type::Bool:
        return normalise(d, stored);
    case Type::NotesText:
    case Type::MessageText: {
        QString text = stored;
        // An ini value is a single line, so line breaks are stored as a backslash followed by the
        // letter n. Trimming afterwards drops the break that the notes form puts behind its last
        // line.
        text.replace(QLatin1String("\\n"), QLatin1String("\n"));
        return text.trimmed();
    }
    case Type::ProtectedText:
        *legacyPlain = !stored.isEmpty() && !Secrets::isProtected(stored);
        return Secrets::reveal(stored);
    case Type::ConnectionText: {
        const QString password = ExtractProperty(stored, QStringLiteral("PASSWORD="));
        // A connection string without a password has nothing to open and is returned as it is,
        // with legacyPlain left false.
        if (password.isEmpty())
            return stored;
        *legacyPlain = !Secrets::isProtected(password);
        // A sealed password that cannot be opened counts as missing.
        return ReplaceConnectionPassword(stored, Secrets::reveal(password));
    }
    default:
        return stored;
    }
}

// Model form to file form; ok is false when a password cannot be sealed.
QString Configuration::toFileForm(const KeyDescription &d, const QString &value, bool *ok) const
{
    *ok = true;
    // Reverses fromFileForm. When ok comes back false the returned text lacks the password, so a
    // caller must check ok before storing it.
    switch (d.type) {
    case Type::NotesText: {
        QString out;
        // Every line gets a mark behind it, the last one too: lines a and b become "a\nb\n" with
        // literal backslashes. The message form below puts the marks only between lines, giving
        // "a\nb".
        for (const QString &line : value.split(QLatin1Char('\n')))
            out += QString(line).remove(QLatin1Char('\r')) + QLatin1String("\\n");
        return out.trimmed();
    }
    case Type::MessageText: {
        QString out = value.trimmed();
        out.replace(QLatin1Char('\n'), QLatin1String("\\n"));
        out.remove(QLatin1Char('\r'));
        return out;
    }
    case Type::ProtectedText: {
        // An empty password stays empty instead of being sealed, so an unset one can still be
        // recognised in the file.
        if (value.isEmpty())
            return value;
        const auto sealed = Secrets::protect(value);
        *ok = sealed.has_value();
        return sealed.value_or(QString());
    }
    case Type::ConnectionText: {
        const QString password = ExtractProperty(value, QStringLiteral("PASSWORD="));
        if (password.isEmpty())
            return value;
        // Only the password inside the connection string is sealed; server, user and the other
        // properties stay readable in the file.
        const auto sealed = Secrets::protect(password);
        *ok = sealed.has_value();
        return ReplaceConnectionPassword(value, sealed.value_or(QString()));
    }
    default:
        return value;
    }
}

// A value as the model holds it: booleans as "1"/"0", numbers in their range.
QString Configuration::normalise(const KeyDescription &d, const QString &value) const
{
    if (d.type == Type::Bool)
        return IniFile::toBool(value, false) ? QStringLiteral("1") : QStringLiteral("0");
    if (d.type == Type::Int || d.type == Type::DecimalText) {
        // A text that is no number counts as 0 and is then brought into the range: for Retry, with
        // range 1 to 5, "abc" becomes 1 and 9 becomes 5.
        qint64 n = parseNumber(value).value_or(0);
        // Equal limits mean that the key has no range; clamping to 0 and 0 would turn each such
        // number into 0.
        if (d.min != d.max)
            n = std::clamp(n, d.min, d.max);
        return QString::number(n);
    }
    return value;
}

namespace {

// The table row and its index for section/key, mapping "COM<n>" of the current port.
int rowOf(const std::vector<QString> &values, const QString &section, const QString &key)
{
    // A copy, because a real port section is replaced by the table's name for it before the
    // lookup.
    QString s = section;
    if (section.startsWith(QLatin1String("COM"), Qt::CaseInsensitive)) {
        const KeyDescription *port = describe(QStringLiteral("General"), QStringLiteral("COM Port"));
        const int current = parseNumber(values[size_t(port - keyTable().data())].mid(3, 10)).value_or(1);
        // Only the current port has values in the model. With COM3 selected, "COM3" leads to the
        // fast-baud rows and "COM4" to -1, so settings of one port are never taken for those of
        // another.
        if (parseNumber(section.mid(3)).value_or(-1) != (current > 0 ? current : 1))
            return -1;
        s = kPortSection;
    }
    const KeyDescription *d = describe(s, key);
    // The distance from the start of the table is the index into m_values as well.
    return d ? int(d - keyTable().data()) : -1;
}

} // namespace

// An unknown key, or a section of a port that is not selected, gives an empty text and no error.
QString Configuration::value(const QString &section, const QString &key) const
{
    const int row = rowOf(m_values, section, key);
    return row < 0 ? QString() : m_values[size_t(row)];
}

bool Configuration::flag(const QString &section, const QString &key) const
{
    // Comparing with "1" is enough because normalise and the defaults bring booleans to "1" or
    // "0".
    return value(section, key) == QLatin1String("1");
}

// Gives 0 for a text that is no number and for an unknown key, so a caller cannot tell these from
// a stored 0.
qint64 Configuration::number(const QString &section, const QString &key) const
{
    return parseNumber(value(section, key)).value_or(0);
}

// Puts one value into the working copy, in file form. Without a working copy it reports success,
// so that the model can be changed on its own.
bool Configuration::writeThrough(const KeyDescription &d, const QString &value)
{
    if (!m_workingCopy)
        return true;
    bool ok = true;
    const QString stored = toFileForm(d, value, &ok);
    // Nothing is written when a password cannot be sealed: the working copy keeps its old entry
    // and the password does not reach it in clear.
    if (!ok) {
        m_writeError = QStringLiteral("The password of %1 cannot be sealed").arg(d.section);
        qCWarning(lcConfig).noquote() << "cannot seal" << d.section << "/" << d.key << "- not written";
        return false;
    }
    QString section = d.section;
    // The table's "COM%1" is only a pattern; the entry goes into the section of the port selected
    // now, for instance [COM3].
    if (section == kPortSection)
        section = QStringLiteral("COM%1").arg(comPortNumber());
    if (m_workingCopy->WriteString(section, d.key, stored))
        return true;
    m_writeError = m_workingCopy->errorString();
    return false;
}

// Changes one key in the working copy and the model. It returns false for an unknown key or a
// failed write, with the reason in m_writeError.
bool Configuration::setValue(const QString &section, const QString &key, const QString &v)
{
    const int row = rowOf(m_values, section, key);
    if (row < 0) {
        m_writeError = QStringLiteral("%1 / %2 is no key of the configuration").arg(section, key);
        return false;
    }
    const KeyDescription &d = keyTable()[size_t(row)];
    const QString value = normalise(d, v);
    // The file comes first: if writing fails, the model keeps the old value and the two still
    // agree.
    if (!writeThrough(d, value))
        return false;
    m_values[size_t(row)] = value;
    return true;
}

bool Configuration::setFlag(const QString &section, const QString &key, bool on)
{
    return setValue(section, key, on ? QStringLiteral("1") : QStringLiteral("0"));
}

bool Configuration::setNumber(const QString &section, const QString &key, qint64 n)
{
    return setValue(section, key, QString::number(n));
}

// Reads all keys from ini and keeps the pointer for later writes without owning it, so ini must
// stay alive until the model is detached or loaded anew. When a strict number is unreadable it
// returns false with the earlier values untouched, but without a working copy.
bool Configuration::load(IniFile *ini, const Environment &env, QString *error)
{
    m_workingCopy = nullptr;
    const auto &table = keyTable();
    // Values are collected aside and taken over in one move, so a load that breaks off halfway
    // leaves no mixture of two configurations.
    std::vector<QString> values(table.size());
    std::vector<size_t> toSeal;
    // Every value from one reading of the working copy, not a look at the disk per key.
    std::optional<IniFile::ReadBatch> batch(std::in_place, *ini);
    for (size_t i = 0; i < table.size(); ++i) {
        const KeyDescription &d = table[i];
        // The default goes in first, so a key the file lacks, or one with an unreadable number,
        // needs no further step.
        values[i] = defaultFor(d, env);
        if (d.section == kPortSection)
            continue; // read once the port is known
        if (!ini->ValueExists(d.section, d.key))
            continue;
        const QString stored = ini->ReadString(d.section, d.key, QString());
        // Booleans go the other way, through fromFileForm, since they may be written as words that
        // are no number.
        if (isNumeric(d.type) && d.type != Type::Bool) {
            const auto n = parseNumber(stored);
            if (!n) {
                if (strictNumber(d)) {
                    if (error)
                        *error = QStringLiteral("'%1' is not a valid integer value").arg(stored);
                    return false;
                }
                continue; // the default stands
            }
            // A value outside the key's range is brought into it, as its spin edit does.
            values[i] = normalise(d, QString::number(*n));
            continue;
        }
        bool legacyPlain = false;
        values[i] = fromFileForm(d, stored, &legacyPlain);
        // Sealing has to wait, because writeThrough writes nothing until m_workingCopy is set at
        // the end of the reading.
        if (legacyPlain)
            toSeal.push_back(i);
    }
    // comPortNumber reads from m_values, so the new values must be in place before the port's
    // section is looked up.
    m_values = std::move(values);

    // The fast-baud keys live in the section of the port just read.
    readPortSection(*ini, comPortNumber());
    // The single reading of the file ends before the channel count and the passwords are written
    // into it.
    batch.reset();

    m_workingCopy = ini;

    // The channel count is kept to what exists and written straight back.
    const KeyDescription *pell = describe(QStringLiteral("General"), QStringLiteral("No of Pell"));
    const size_t pellRow = size_t(pell - table.data());
    const QString count = normalise(*pell, m_values[pellRow]);
    m_values[pellRow] = count;
    // A file without the key gives an empty text here, which differs from any number, so the count
    // is then written too. A stored 0 is corrected to 1 and written.
    if (ini->ReadString(pell->section, pell->key, QString()) != count)
        ini->WriteInteger(pell->section, pell->key, count.toInt());

    // Passwords found in clear are sealed in the working copy now; the next save takes
    // them sealed into the configuration file.
    for (size_t i : toSeal) {
        // A password that cannot be sealed is logged and does not fail the load; the model has it
        // either way.
        if (!writeThrough(table[i], m_values[i]))
            qCWarning(lcConfig).noquote() << "a password of" << table[i].section << "stays as it was";
    }
    return true;
}

// Fills the fast-baud rows from the section of the given port. load calls it once the port is
// known, and selectPort whenever the port changes.
void Configuration::readPortSection(const IniFile &ini, int comNumber)
{
    const auto &table = keyTable();
    const QString portSection = QStringLiteral("COM%1").arg(comNumber);
    const IniFile::ReadBatch batch(ini);
    for (size_t i = 0; i < table.size(); ++i) {
        const KeyDescription &d = table[i];
        if (d.section != kPortSection)
            continue;
        // Starting from the default keeps the previous port's value from staying behind when the
        // new section lacks the key.
        m_values[i] = d.defaultText;
        if (!ini.ValueExists(portSection, d.key))
            continue;
        bool legacy = false;
        const QString stored = ini.ReadString(portSection, d.key, QString());
        // The flag goes through normalise. The rate is only checked to be a number, since which
        // rates are allowed depends on the channel count; applySettings compares it with that
        // list.
        if (d.type == Type::Bool)
            m_values[i] = fromFileForm(d, stored, &legacy);
        else
            m_values[i] = QString::number(parseNumber(stored).value_or(d.defaultText.toLongLong()));
    }
}

// Moves the model to another port and reads that port's rows. Nothing is written here, so the port
// named in the working copy stays as it was. Setting "COM Port" through setValue would write it
// but would not read the new section.
void Configuration::selectPort(int comNumber)
{
    const KeyDescription *port = describe(QStringLiteral("General"), QStringLiteral("COM Port"));
    m_values[size_t(port - keyTable().data())] = QStringLiteral("COM%1").arg(comNumber);
    // Without a working copy there is no section to read, and the rows keep their present values.
    if (m_workingCopy)
        readPortSection(*m_workingCopy, comNumber);
}

// Writes every row into ini, defaults included, so the result is complete even where the loaded
// file had gaps. It stops at the first failure; rows before that have then already been given to
// ini, but UpdateFile has not been called.
bool Configuration::storeAll(IniFile &ini) const
{
    const auto &table = keyTable();
    for (size_t i = 0; i < table.size(); ++i) {
        const KeyDescription &d = table[i];
        bool ok = true;
        const QString stored = toFileForm(d, m_values[i], &ok);
        if (!ok)
            return false;
        // As in writeThrough, the pattern gives way to the real port, so only the selected port's
        // section is written.
        const QString section = d.section == kPortSection ? QStringLiteral("COM%1").arg(comPortNumber()) : d.section;
        if (!ini.WriteString(section, d.key, stored))
            return false;
    }
    return ini.UpdateFile();
}

int Configuration::channelCount() const
{
    // load has clamped this to between 1 and kMaxChannels, so callers can use it as a loop limit.
    return int(number(QStringLiteral("General"), QStringLiteral("No of Pell")));
}

// An index outside the table finds no keys and gives empty texts, address 0 and a disabled
// channel.
ChannelSettings Configuration::channel(int index) const
{
    const QString section = QStringLiteral("Pell Module %1").arg(index);
    ChannelSettings c;
    c.name = value(section, QStringLiteral("Name"));
    c.address = int(number(section, QStringLiteral("Address")));
    c.enabled = value(section, QStringLiteral("Enabled")) == QLatin1String("Enabled");
    c.scriptFile = value(section, QStringLiteral("Script File"));
    return c;
}

int Configuration::comPortNumber() const
{
    const QString text = value(QStringLiteral("General"), QStringLiteral("COM Port"));
    bool ok = false;
    // "COM12" gives 12. A text without a number after its third character gives 1, the same answer
    // as the default "COM1".
    const int n = text.mid(3, 10).toInt(&ok);
    return ok ? n : 1;
}

bool Configuration::broadcastMode() const
{
    // Broadcasting needs more than one channel, so the flag has no effect on a single-channel
    // station, though it stays stored.
    return flag(QStringLiteral("General"), QStringLiteral("Broadcast Mode")) && channelCount() > 1;
}

int Configuration::processInterval() const
{
    // In milliseconds, used as the main timer's interval; the key's range keeps it between 50 and
    // 1000.
    return int(number(QStringLiteral("General"), QStringLiteral("Process Interval")));
}

QList<int> Cfg::fastBaudRates(int channelCount)
{
    // The fastest rate stands first, and applySettings falls back to the first one, so the order
    // matters. The list is never empty.
    QList<int> rates{115200, 76800, 57600, 38400};
    if (channelCount == 1)
        rates.prepend(230400);
    return rates;
}

// The password in this string is in clear, ready for connecting. For anything shown on screen use
// dbConnectionForDisplay.
QString Configuration::dbConnection() const
{
    return value(QStringLiteral("DB"), QStringLiteral("Connection"));
}

QString Configuration::dbConnectionForDisplay() const
{
    return MaskConnectionPassword(dbConnection());
}

bool Configuration::setDbConnection(const QString &connectionString)
{
    // Takes the password in clear: setValue has it sealed for the working copy and keeps the clear
    // form in the model.
    return setValue(QStringLiteral("DB"), QStringLiteral("Connection"), connectionString);
}

// Returns the opened password and not the sealed text from the file; it is empty when none is set.
QString Configuration::zipPassword() const
{
    return value(QStringLiteral("Zip"), QStringLiteral("Password"));
}
