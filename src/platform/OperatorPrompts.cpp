/*
 * Supplies the answers used when no window can ask the operator, and the tables and text
 * conversions that prompt windows share. Callers reach the prompts through instance(), which hands
 * out the object given to setInstance or, with none installed, a headless one that logs each
 * question and cancels it. The prompt methods with a body here are defaults that log and decline,
 * so an implementation has to override only the pure virtual ones and gains the other windows one
 * by one. The data file prompt differs: it passes the question on to the virtual chooseFile.
 */
#include "platform/OperatorPrompts.h"

#include <QCoreApplication>
#include <QLoggingCategory>
#include <QStringList>

#include <array>
#include <utility>

Q_LOGGING_CATEGORY(lcPrompts, "corvane.platform.prompts")

namespace {

// Pairs button bits with the numbers handed back to callers. Help has no pair because resultOf
// answers it before looking here. A new pair needs the array size raised as well, or the
// initializer does not compile.
constexpr std::array<std::pair<OperatorPrompts::Button, int>, 11> kResults{{
    {OperatorPrompts::Yes, OperatorPrompts::ResultYes},
    {OperatorPrompts::No, OperatorPrompts::ResultNo},
    {OperatorPrompts::Ok, OperatorPrompts::ResultOk},
    {OperatorPrompts::Cancel, OperatorPrompts::ResultCancel},
    {OperatorPrompts::Abort, OperatorPrompts::ResultAbort},
    {OperatorPrompts::Retry, OperatorPrompts::ResultRetry},
    {OperatorPrompts::Ignore, OperatorPrompts::ResultIgnore},
    {OperatorPrompts::All, OperatorPrompts::ResultAll},
    {OperatorPrompts::NoToAll, OperatorPrompts::ResultNoToAll},
    {OperatorPrompts::YesToAll, OperatorPrompts::ResultYesToAll},
    {OperatorPrompts::Close, OperatorPrompts::ResultClose},
}};

// Where no dialogs are installed (a program without windows) nobody can answer: the
// question is logged and counts as a box closed without a button.
class HeadlessPrompts : public OperatorPrompts
{
public:
    int message(const QString &text, MessageType, Buttons) override
    {
        qCWarning(lcPrompts).noquote() << "no operator to answer:" << text;
        return ResultCancel;
    }
    std::optional<QString> askText(const TextRequest &request) override
    {
        qCWarning(lcPrompts).noquote() << "no operator to answer:" << request.title << request.label;
        return std::nullopt;
    }
    std::optional<QString> chooseFile(const FileRequest &request) override
    {
        qCWarning(lcPrompts).noquote() << "no operator to choose a file:" << request.title;
        return std::nullopt;
    }
};

// Not owned: whoever installs an object must keep it alive until another one, or nullptr, takes
// its place.
OperatorPrompts *g_installed = nullptr;

} // namespace

OperatorPrompts &OperatorPrompts::instance()
{
    // Made at the first call and kept until the program ends, so there is an object to return even
    // before anything is installed.
    static HeadlessPrompts headless;
    return g_installed ? *g_installed : headless;
}

// Works through the virtual chooseFile, so an implementation with only a file chooser still
// answers it, and the headless one logs and declines. A proposed file replaces the name in browse;
// an empty one leaves the name that browse already had.
std::optional<QString> OperatorPrompts::askDataFile(const DataFileRequest &request)
{
    FileRequest browse = request.browse;
    if (!request.file.isEmpty())
        browse.fileName = request.file;
    std::optional<QString> chosen = chooseFile(browse);
    // An empty choice becomes no choice, so a caller that gets a value can rely on it being
    // non-empty.
    if (chosen && chosen->isEmpty())
        return std::nullopt;
    return chosen;
}

// The default answer carries ResultCancel, the same as the fail button: an unattended question
// never passes.
OperatorPrompts::PassFailAnswer OperatorPrompts::askPassFail(const PassFailQuestion &question)
{
    qCWarning(lcPrompts).noquote() << "no operator to answer:" << question.caption;
    return {};
}

// Counts as FAIL with empty value and comments, through the defaults of the answer's fields.
OperatorPrompts::ManualTestAnswer OperatorPrompts::askManualTest(const ManualTestRequest &request)
{
    qCWarning(lcPrompts).noquote() << "no operator for the test:" << request.caption;
    return {};
}

OperatorPrompts::BarcodeAnswer OperatorPrompts::askBarcode(const BarcodeRequest &request)
{
    qCWarning(lcPrompts).noquote() << "no operator to enter a barcode:" << request.description;
    // The braces fill result, value and raw in the order they are declared; the request's value
    // goes back unformatted.
    return {ResultCancel, request.value, {}};
}

OperatorPrompts::RepositoryAnswer OperatorPrompts::askRepository(const RepositoryRequest &request)
{
    qCWarning(lcPrompts).noquote() << "no operator to choose the source of" << request.parameterName;
    // A default answer has chosen false, so the empty choice beside it is not a source.
    return {};
}

std::optional<QString> OperatorPrompts::askProductionControlFile(const ProductionControlFileRequest &request)
{
    qCWarning(lcPrompts).noquote() << "no operator to choose a production control file:" << request.caption;
    return std::nullopt;
}

std::optional<QString> OperatorPrompts::askNvrFile(const NvrFileRequest &request)
{
    qCWarning(lcPrompts).noquote() << "no operator to choose an NVR parameter file for" << request.scriptName;
    return std::nullopt;
}

std::optional<OperatorPrompts::CollectionAnswer> OperatorPrompts::askCollection(const CollectionRequest &request)
{
    qCWarning(lcPrompts).noquote() << "no operator to choose a project collection:" << request.caption;
    return std::nullopt;
}

std::optional<QString> OperatorPrompts::askProject(const ProjectRequest &request)
{
    qCWarning(lcPrompts).noquote() << "no operator to choose a project:" << request.caption;
    return std::nullopt;
}

// Returns the previous pointer so that a temporary installer can put it back; nested ones must
// restore in reverse order.
OperatorPrompts *OperatorPrompts::setInstance(OperatorPrompts *prompts)
{
    return std::exchange(g_installed, prompts);
}

// Compares the whole value, not single bits: Retry (0x020) gives 4, while Yes and No combined
// (0x003) match no pair and give ResultNone.
int OperatorPrompts::resultOf(Button button)
{
    if (button == Help)
        return ResultHelp;
    for (const auto &[b, result] : kResults)
        if (b == button)
            return result;
    return ResultNone;
}

QString OperatorPrompts::captionFor(MessageType type)
{
    switch (type) {
    case MessageType::Warning: return QStringLiteral("Warning");
    case MessageType::Error: return QStringLiteral("Error");
    case MessageType::Information: return QStringLiteral("Information");
    case MessageType::Confirmation: return QStringLiteral("Confirm");
    // Custom has no caption of its own and takes the application's name below.
    case MessageType::Custom: break;
    }
    return QCoreApplication::applicationName();
}

// For example, "Data|*.Hex;*.bin" becomes "Data (*.Hex *.hex *.HEX *.bin *.BIN)". Pairs keep their
// order, so a filter index counted from 1 still points at the same entry.
QString OperatorPrompts::qtFilter(const QString &filter)
{
    const QStringList parts = filter.split(QLatin1Char('|'));
    QStringList result;
    // Parts are read two at a time; empty ones were kept by the split so that descriptions and
    // patterns stay paired. A last description without patterns is dropped, and an empty filter
    // gives an empty result.
    for (int i = 0; i + 1 < parts.size(); i += 2) {
        QStringList patterns;
        for (const QString &p : parts.at(i + 1).split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
            const QString pattern = p.trimmed();
            // The spelling as written comes first; variants equal to one already listed are
            // skipped, so "*.*" appears once.
            for (const QString &variant : {pattern, pattern.toLower(), pattern.toUpper()})
                if (!patterns.contains(variant))
                    patterns.append(variant);
        }
        result.append(parts.at(i).trimmed() + QStringLiteral(" (") + patterns.join(QLatin1Char(' '))
                      + QLatin1Char(')'));
    }
    return result.join(QStringLiteral(";;"));
}
