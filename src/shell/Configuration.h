#pragma once
// The live configuration: every section and key of a .KFG, held without any widget.
// The configuration load fills it from the working copy; the main window and the engine
// read it; the setup dialog edits it, and every change goes straight to the working copy
// (.KF~), never to the .KFG itself.
//
// All keys are described by one table (section, key, type, default, range). Loading and
// storing walk that table; adding a key is one row.

#include "dialogs/SetupModel.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

class IniFile;

namespace Cfg {

enum class Type {
    Bool,          // "1"/"0"; any non-zero integer reads as true
    Int,           // decimal
    DecimalText,   // a whole number written as its decimal text ("1000")
    Text,          // as it stands
    NotesText,     // one line; "\n" stands for each line break (notes editors)
    MessageText,   // one line; "\n" stands for each line break (success message)
    ProtectedText, // a password: sealed in the file, plain in the model
    ConnectionText // a connection string whose Password part is sealed in the file
};

// Defaults that are not constants.
enum class Default {
    Literal,                 // the row's text
    ScriptFolder,            // "Scripts" in the program folder
    DataFile,                // the row's text as a file in the per-user data folder
    VantoraFlushChannels,    // Vantora.ini [Default] "Flush Channels", else 0
    VantoraFlushDelay,       // Vantora.ini [Default] "Flush Delay", else 10
    IncrementalFromRegistry, // the engine's current choice
    ChannelName,             // "Brix" + (channel + 1)
    ChannelAddress,          // the channel index
};

struct KeyDescription
{
    QString section;
    QString key;
    Type type;
    QString defaultText;
    Default defaultKind = Default::Literal;
    qint64 min = 0; // min == max: no range
    qint64 max = 0;
    int channel = -1; // for the rows of "Pell Module <n>"
};

// The table: the fixed sections, 32 channel sections, 18 picture rows and the notes of
// every connection type.
const std::vector<KeyDescription> &keyTable();
// The row of section/key (compared without case), or nothing.
const KeyDescription *describe(const QString &section, const QString &key);

// What the defaults of a load depend on.
struct Environment
{
    QString programFolder;
    QString dataFolder;
    bool vantoraFlushChannels = false;
    int vantoraFlushDelay = 10;
    bool incrementalFromRegistry = true;
};

inline constexpr int kMaxChannels = 32;
inline constexpr int kBitmapRows = 18;

// The default pictures of the channel states, row by row: caption and file.
struct BitmapRow
{
    const char *caption;
    const char *file;
};
extern const BitmapRow kDefaultStateBitmaps[kBitmapRows];

// The fast baud rates offered for a number of channels, fastest first: 230400 only for
// one channel.
QList<int> fastBaudRates(int channelCount);

} // namespace Cfg

// One channel's settings.
struct ChannelSettings
{
    QString name;
    int address = 0;
    bool enabled = true;
    QString scriptFile;
};

class Configuration : public SetupModel
{
public:
    Configuration();

    // Reads every key of the table from ini, missing keys taking their defaults and numbers
    // outside a key's range brought into it. The
    // working copy becomes the target of every later change (it must outlive this
    // object or be detached). "No of Pell" is kept within 1 to 32 and written straight
    // back. A value that must be a number and is not ("No of Pell", "Timeout",
    // "Process Interval") stops the load with a conversion error in error.
    bool load(IniFile *workingCopy, const Cfg::Environment &env, QString *error = nullptr);
    // The port the station actually uses when it is not the configured one: "COM Port"
    // shows it and the keys of its "COM<n>" section are read from the working copy (not
    // written).
    void selectPort(int comNumber);
    // Stops writing through; the values stay.
    void detach() { m_workingCopy = nullptr; }
    IniFile *workingCopy() const { return m_workingCopy; }

    // Writes every value held to ini, in table order (a fresh configuration file).
    bool storeAll(IniFile &ini) const;

    // Generic access in the model's form: booleans and numbers as their decimal text,
    // multi-line texts with real line breaks, passwords in clear. Unknown keys give the
    // empty text.
    QString value(const QString &section, const QString &key) const;
    bool flag(const QString &section, const QString &key) const;
    qint64 number(const QString &section, const QString &key) const;
    // Changes one key (numbers are kept within the key's range) and writes it to the
    // working copy at once. False for a key the table does not know, or when the working
    // copy cannot be written or a password cannot be sealed.
    bool setValue(const QString &section, const QString &key, const QString &value);
    bool setFlag(const QString &section, const QString &key, bool on);
    bool setNumber(const QString &section, const QString &key, qint64 n);
    QString writeError() const { return m_writeError; }

    // Typed views of the keys the program reads most.
    int channelCount() const;
    ChannelSettings channel(int index) const;
    // The COM number of "COM Port": the text from its fourth character, 1 when that is
    // not a number.
    int comPortNumber() const;
    // "Broadcast Mode" is honoured only with more than one channel.
    bool broadcastMode() const;
    int replyTimeout() const { return int(number(QStringLiteral("General"), QStringLiteral("Timeout"))); }
    int retryCount() const { return int(number(QStringLiteral("General"), QStringLiteral("Retry"))); }
    int processInterval() const;
    // The database connection string as the data module needs it (password in clear),
    // and as it may be shown or logged (password masked).
    QString dbConnection() const;
    QString dbConnectionForDisplay() const;
    bool setDbConnection(const QString &connectionString);
    QString zipPassword() const;

private:
    QString defaultFor(const Cfg::KeyDescription &d, const Cfg::Environment &env) const;
    void readPortSection(const IniFile &ini, int comNumber);
    QString toFileForm(const Cfg::KeyDescription &d, const QString &value, bool *ok) const;
    QString fromFileForm(const Cfg::KeyDescription &d, const QString &stored, bool *legacyPlain) const;
    QString normalise(const Cfg::KeyDescription &d, const QString &value) const;
    bool writeThrough(const Cfg::KeyDescription &d, const QString &value);

    std::vector<QString> m_values; // model form, by table row
    IniFile *m_workingCopy = nullptr;
    QString m_writeError;
};
