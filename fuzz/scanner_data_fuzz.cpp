// What a USB barcode scanner's service hands over: the XML list of scanners, the XML of a
// scan event and its data label ("0x31 0x32 ..."). The first input byte picks which; a
// third mode wraps the rest of the input, as a barcode, into a well-formed scan event,
// which must give back exactly that barcode.

#include "FuzzSupport.h"

#include "jobs/MotorolaScanner.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    Fuzz::Input in(data, size);
    const int mode = in.byte() % 3;
    const QByteArray rest = in.rest();
    TMotorolaScanner scanner;
    switch (mode) {
    case 0: {
        const QString xml = QString::fromUtf8(rest);
        scanner.AddScanners(xml);
        FUZZ_CHECK(scanner.GetScannerCount() <= xml.count(QLatin1Char('<')), rest.left(400));
        for (int i = 0; i < scanner.GetScannerCount(); ++i)
            FUZZ_CHECK(scanner.GetScanner(i) && scanner.GetScanner(i)->ScannerID.size() <= xml.size(), rest.left(400));
        FUZZ_CHECK(!scanner.GetScanner(scanner.GetScannerCount()) && !scanner.GetScanner(-1), "index past the list");
        break;
    }
    case 1: {
        const QString xml = QString::fromUtf8(rest);
        scanner.BarcodeEvent(1, xml);
        FUZZ_CHECK(scanner.Barcode().size() <= xml.size(), rest.left(400));
        break;
    }
    default: {
        const QString barcode = QString::fromLatin1(rest).left(200);
        QString label;
        for (const QChar c : barcode)
            label += QStringLiteral("0x%1 ").arg(c.unicode(), 2, 16, QLatin1Char('0'));
        scanner.BarcodeEvent(1, QStringLiteral("<outArgs><scannerID>1</scannerID><arg-xml><scandata><datatype>8"
                                               "</datatype><datalabel>%1</datalabel></scandata></arg-xml></outArgs>")
                                    .arg(label.trimmed()));
        FUZZ_CHECK(scanner.Barcode() == barcode, barcode.toLatin1().toHex(' ') + " read as "
                                                     + scanner.Barcode().toLatin1().toHex(' '));
        FUZZ_CHECK(TMotorolaScanner::ConvertDataLabel(label) == barcode, label.toLatin1());
        break;
    }
    }
    return 0;
}
