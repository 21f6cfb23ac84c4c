// Project collection files as another tool or a damaged disk left them: the input gives a
// flags byte, the startup project, the first path slot, the allocation table and the bytes
// of the projects. A load never reads outside the file; a collection that loads is saved,
// and the file saved loads back to the same projects, with tables, images and upload
// stream that agree.

#include "FuzzSupport.h"

#include "platform/OperatorPrompts.h"
#include "formats/BPCReader.h"
#include "formats/ConfigImage.h"

#include <QFile>
#include <QtEndian>

namespace {

class OkAnswers : public OperatorPrompts
{
public:
    OkAnswers() : m_previous(setInstance(this)) {}
    ~OkAnswers() override { setInstance(m_previous); }
    int message(const QString &, MessageType, Buttons) override { return ResultOk; }
    std::optional<QString> askText(const TextRequest &) override { return std::nullopt; }
    std::optional<QString> chooseFile(const FileRequest &) override { return std::nullopt; }

private:
    OperatorPrompts *m_previous;
};

QStringList names(const TBPCReader &c)
{
    QStringList out;
    for (int n = 0; n < c.NumProjects(); ++n)
        out << ConfigImage(*c.GetConfigImage(n)).name();
    return out;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    Fuzz::initialise();
    OkAnswers answers;
    Fuzz::Input in(data, size);
    const std::uint8_t flags = in.byte();
    QByteArray file(TBPCReader::PathTableSize, '\0');
    const QByteArray slot = in.chunk(300);
    file.replace(0, slot.size(), slot);
    file[TBPCReader::StartupProjectOffset] = char(in.byte());
    QByteArray table = in.take(TBPCReader::PATSize);
    table.append(QByteArray(TBPCReader::PATSize - table.size(), char(0xFF)));
    table.append(QByteArray(3, '\0'));
    if (flags & 1) // a table the loader accepts, so that the fuzzer reaches the projects
        TBPCReader::SetCheckSum(table.data(), 0, int(table.size()));
    file += table;
    file += in.rest();

    TBPCReader loaded;
    if (!loaded.LoadFromData(file, flags & 2))
        return 0;
    const QByteArray detail = names(loaded).join(QLatin1Char(',')).toUtf8();
    FUZZ_CHECK(loaded.NumProjects() <= TBPCReader::MaxProjects, detail);

    const QString path = Fuzz::scratchFolder() + QStringLiteral("/fuzz.bpc");
    QFile::remove(path);
    if (!loaded.SaveToFile(path))
        return 0; // a folder that does not fit its slot is refused with a message
    FUZZ_CHECK(loaded.UploadPageCount() == loaded.GetTotalProjectPageSize(), detail);
    TBPCReader back;
    FUZZ_CHECK(back.LoadFromFile(path, true), detail);
    FUZZ_CHECK(names(back) == names(loaded), detail);
    for (int n = 0; n < back.NumProjects(); ++n) {
        const ConfigImage image(*back.GetConfigImage(n));
        FUZZ_CHECK(image.word(ConfigImage::ExtFlashCodeStart) == std::uint16_t(back.GetProjectStartAddress(n) + 3),
                   detail);
        FUZZ_CHECK(image.isConsistent(), detail);
    }
    return 0;
}
