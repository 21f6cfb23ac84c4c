// Repository export files (.VRE) brought from another station or edited by hand, imported
// into the incremental sources of the registry store.
//
// Oracles: an import adds exactly as many sources as the file's Count says, but never more
// than the file has sections (a damaged Count adds no empty sources), and says so; every
// source has all its columns; what was imported is saved: the store read afresh shows the
// same sources, and no error was shown.

#include "FuzzSupport.h"

#include "dialogs/IncValuesState.h"
#include "platform/OperatorPrompts.h"
#include "platform/Registry.h"
#include "platform/VAIniFile.h"
#include "records/DModule.h"

#include <QFile>

#include <algorithm>

namespace {

// An import asks nothing; an error box (the store could not be written) is counted.
class NoQuestions : public OperatorPrompts
{
public:
    int message(const QString &, MessageType, Buttons) override
    {
        ++messages;
        return ResultCancel;
    }
    std::optional<QString> askText(const TextRequest &) override { return std::nullopt; }
    std::optional<QString> chooseFile(const FileRequest &) override { return std::nullopt; }
    int messages = 0;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QByteArray content(reinterpret_cast<const char *>(data), qsizetype(size));
    const QString path = Fuzz::scratchFolder() + QStringLiteral("/import.vre");
    QFile file(path);
    FUZZ_CHECK(file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(content) == content.size(), content);
    file.close();

    // Every input starts from an empty registry store.
    {
        RegIniFile store(IncrementalRegistryKey);
        for (const QString &section : store.ReadSections())
            store.EraseSection(section);
    }

    TVAIniFile ini(path);
    ini.WriteProtected = true;
    const int sections = int(ini.ReadSections().size());
    const int expected = std::clamp(ini.ReadInteger(QStringLiteral("Repository"), QStringLiteral("Count"), 0), 0, sections);
    const QByteArray detail = content.left(4000);

    Tdm dm;
    NoQuestions prompts;
    OperatorPrompts *const before = OperatorPrompts::setInstance(&prompts);
    QStringList imported;
    {
        IncValuesState state(dm);
        state.SetUseRegistry(true);
        state.Load();
        FUZZ_CHECK(state.List().isEmpty(), detail);
        const bool added = state.ImportRepositoryFromFile(path);
        FUZZ_CHECK(added == (expected > 0) && state.List().size() == expected, detail);
        for (const RepositoryRow &row : state.List()) {
            FUZZ_CHECK(row.Texts.size() == 8 && !row.Caption.isEmpty(), detail);
            imported << row.Texts.first();
        }
    }
    IncValuesState again(dm);
    again.SetUseRegistry(true);
    again.Load();
    QStringList stored;
    for (const RepositoryRow &row : again.List())
        stored << row.Texts.first();
    OperatorPrompts::setInstance(before);
    FUZZ_CHECK(prompts.messages == 0, detail);
    FUZZ_CHECK(stored == imported, detail + " -> " + stored.join(QLatin1Char('|')).toUtf8());
    return 0;
}
