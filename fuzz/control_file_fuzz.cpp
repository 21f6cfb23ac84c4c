// Production control files as a product engineer wrote them, in any encoding the Windows
// tools leave: the first input byte says whether the dialog shows its script, the rest is
// the file, in a folder that holds a script, a project collection and a label template it
// may name. The check ends with an explanation that grows no faster than the file, starts
// with its blank line, and never accepts a Z-Wave file whose QR template lacks the
// checksum or the DSK. The text the lookups read has every line ending in CR LF.

#include "FuzzSupport.h"

#include "formats/ProductionControlFile.h"
#include "platform/UtilsVCL.h"

#include <QDir>
#include <QFile>

namespace {

void writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size())
        Fuzz::fail("scratch file", __FILE__, __LINE__, path.toLocal8Bit());
}

QString productFolder()
{
    static const QString folder = [] {
        const QString f = Fuzz::scratchFolder() + QStringLiteral("/product");
        QDir().mkpath(f + QStringLiteral("/Labels"));
        writeFile(f + QStringLiteral("/Demo.VSF"), "[Script]\r\n");
        writeFile(f + QStringLiteral("/Demo.BPC"), "[Collection]\r\n");
        writeFile(f + QStringLiteral("/Demo.NEF"), "[NVR]\r\n");
        writeFile(f + QStringLiteral("/Labels/Unit.lbl"), "label\r\n");
        return f;
    }();
    return folder;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    Fuzz::Input in(data, size);
    const bool scriptPanel = in.byte() & 1;
    const QByteArray bytes = in.rest();
    const QString path = productFolder() + QStringLiteral("/fuzz.csv");
    writeFile(path, bytes);

    const QString text = controlFileText(bytes);
    FUZZ_CHECK(text.isEmpty() || text.endsWith(QLatin1String("\r\n")), text.left(400).toUtf8());
    FUZZ_CHECK(!text.contains(QLatin1Char('\n')) || text.count(QLatin1Char('\n')) == text.count(QLatin1String("\r\n")),
               text.left(400).toUtf8());

    // Fixed for the run: the same file explains the same way on any day, in any locale.
    ProductionControlFilePreview preview(DateTimeLocale::english());
    preview.ScriptPanelVisible = scriptPanel;
    preview.LoadParameters(path);
    const QByteArray detail = text.left(2000).toUtf8();
    FUZZ_CHECK(preview.Preview.count() >= 1 && preview.Preview.at(0).text().isEmpty(), detail);
    FUZZ_CHECK(preview.Preview.count() <= 40 + 16 * (text.size() / 4 + 1), detail);

    QString qrTemplate;
    if (csvLookup(text, QStringLiteral("QRCODE"), qrTemplate)
        && (!qrTemplate.contains(QLatin1String("%CHECKSUM%")) || !qrTemplate.contains(QLatin1String("%DSK%"))))
        FUZZ_CHECK(!preview.FErrorText.isEmpty(), detail);
    if (!scriptPanel && text.contains(QLatin1String("QRCODE,")) && !text.contains(QLatin1String("SCRIPTNAME")))
        FUZZ_CHECK(!preview.FErrorText.isEmpty(), detail);
    return 0;
}
