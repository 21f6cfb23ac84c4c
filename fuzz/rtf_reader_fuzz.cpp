// RTF from outside (files, scripts), read into a document as the text viewer does. What
// reads must write and read back to the same text, and then write the same bytes again.

#include "FuzzSupport.h"

#include "platform/RtfReader.h"
#include "platform/RtfWriter.h"

#include <QFont>
#include <QTextDocument>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QByteArrayView rtf(reinterpret_cast<const char *>(data), qsizetype(size));
    QTextDocument document;
    document.setDefaultFont(QFont(QStringLiteral("DejaVu Sans"), 10));
    const RtfReader::Result result = RtfReader::read(rtf, document);
    FUZZ_CHECK(result.ok() == result.error.isEmpty(), result.error.toUtf8());
    if (!result.ok())
        return 0;

    const QByteArray written = RtfWriter::write(document);
    QTextDocument back;
    back.setDefaultFont(document.defaultFont());
    const RtfReader::Result again = RtfReader::read(written, back);
    FUZZ_CHECK(again.ok(), again.error.toUtf8() + "\n" + written.left(2000));
    FUZZ_CHECK(back.toPlainText() == document.toPlainText(),
               document.toPlainText().left(500).toUtf8() + "\n--\n" + back.toPlainText().left(500).toUtf8());
    FUZZ_CHECK(RtfWriter::write(back) == written, written.left(2000));
    return 0;
}
