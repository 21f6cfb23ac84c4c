/*
 * Talks to the scanner service for one barcode at a time. Initialise replaces the service, binds
 * the event handler, subscribes and fills the scanner list from the service's XML. GetBarcode
 * initialises when needed, pulls the trigger and then pumps the event loop until BarcodeEvent has
 * put a decoded text in FBarcode or the time-out passes. FBarcode is the only link between the
 * two, so it is emptied before each trigger.
 */
#include "jobs/MotorolaScanner.h"

#include "platform/Clock.h"

#include <QLoggingCategory>
#include <QXmlStreamReader>

#include <optional>

Q_LOGGING_CATEGORY(lcUsbBarcode, "corvane.barcode.usb")

namespace {

const QString kSubscription = QStringLiteral("<inArgs><cmdArgs><arg-int>1</arg-int><arg-int>1</arg-int></cmdArgs></inArgs>");
const QString kNoScanner = QStringLiteral("No Motorola Barcode Scanner found.  Plesae ensure it is running in SNAPI mode");
const QString kNoService = QStringLiteral("Error creating connectio to Scanner Core Services, please ensure you have "
                                          "installed Motorola_CoreScanner_Driver \r\n");
constexpr int kPollMs = 200;

// Moves the reader into the child element of the current one that has the name; false
// when there is none.
bool enterChild(QXmlStreamReader &xml, QLatin1String name)
{
    // Children with other names are skipped whole, so a match deeper down does not count. After a
    // false the reader has left the current element, and a second search in it finds nothing.
    while (xml.readNextStartElement()) {
        if (xml.name() == name)
            return true;
        xml.skipCurrentElement();
    }
    return false;
}

bool wellFormed(const QString &text)
{
    // Reads to the end because the stream reader reports an error only on reaching it; a broken
    // tail would otherwise pass.
    QXmlStreamReader xml(text);
    while (!xml.atEnd())
        xml.readNext();
    return !xml.hasError();
}

bool hexDigits(const QString &text)
{
    // Empty text counts as no digits, which covers tokens too short to have any after their
    // prefix.
    if (text.isEmpty())
        return false;
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        if (!((u >= '0' && u <= '9') || (u >= 'a' && u <= 'f') || (u >= 'A' && u <= 'F')))
            return false;
    }
    return true;
}

} // namespace

TMotorolaScanner::TMotorolaScanner(ServiceFactory factory) : m_factory(std::move(factory))
{
    if (!m_factory)
        m_factory = [] { return std::make_unique<UsbScannerService>(); };
}

TMotorolaScanner::~TMotorolaScanner()
{
    closeService();
}

void TMotorolaScanner::closeService()
{
    // There is no service before the first Initialise or after a factory that threw, so closing
    // then does nothing.
    if (!m_service)
        return;
    int status = 0;
    m_service->Close(0, status);
    m_service.reset();
}

bool TMotorolaScanner::Initialise(QString &ErrorMessage)
{
    bool result = false;
    try {
        // The old service is closed and released before the factory makes the next one, so this
        // object never holds two.
        closeService();
        m_service = m_factory();
        m_service->Connect();
        int status = 0;
        m_service->Open(0, {1}, status);
        // Bound before the subscription is sent, so that no event finds the handler unset.
        // Capturing this is sound because the class cannot be copied and owns the service.
        m_service->BarcodeEvent = [this](short eventType, const QString &scanData) {
            BarcodeEvent(eventType, scanData);
        };
        QString out;
        m_service->ExecCommand(UsbScannerService::RegisterForEvents, kSubscription, out, status);
        if (status == UsbScannerService::StatusSuccess) {
            short count = 0;
            std::array<int, UsbScannerService::MaxScanners> ids{};
            QString list;
            m_service->GetScanners(count, ids, list, status);
            if (count <= 0) {
                ErrorMessage = kNoScanner;
            } else {
                AddScanners(list);
                result = true;
            }
        }
    } catch (const std::exception &e) {
        ErrorMessage = kNoService + QString::fromLocal8Bit(e.what());
    }
    // Reached after an exception too, so a failed attempt clears an earlier success and the next
    // GetBarcode initialises again.
    FInitialized = result;
    return result;
}

bool TMotorolaScanner::GetBarcode(const QString &ScannerID, QString &BarcodeResult)
{
    if (!FInitialized && !Initialise(BarcodeResult))
        return false;
    // Without this the wait below would end at once on the previous barcode.
    FBarcode.clear();
    try {
        QString out;
        int status = -1;
        // The ID is escaped so that a '<' or '&' in it cannot break the XML argument.
        m_service->ExecCommand(UsbScannerService::PullTrigger,
                               QStringLiteral("<inArgs><scannerID>") + ScannerID.toHtmlEscaped()
                                   + QStringLiteral("</scannerID></inArgs>"),
                               out, status);
        if (status == UsbScannerService::StatusSuccess) {
            // Unsigned 32-bit subtraction stays right when the clock value wraps: from 0xFFFFFF00
            // to 0x00000100 is 0x200, or 512 ms. The time-out is tested only between polls.
            const quint32 start = quint32(Clock::nowMs());
            while (FBarcode.isEmpty() && quint32(Clock::nowMs()) - start < quint32(FTimeout))
                Clock::waitPumping(kPollMs);
        } else {
            qCWarning(lcUsbBarcode) << "trigger of scanner" << ScannerID << "refused with status" << status;
        }
    } catch (const std::exception &e) {
        qCWarning(lcUsbBarcode) << "trigger failed:" << e.what();
    }
    BarcodeResult = FBarcode;
    return !FBarcode.isEmpty();
}

const TScannerType *TMotorolaScanner::GetScanner(int Index) const
{
    return Index >= 0 && Index < GetScannerCount() ? &m_scanners.at(Index) : nullptr;
}

void TMotorolaScanner::BarcodeEvent(short eventType, const QString &scanData)
{
    Q_UNUSED(eventType);
    // Malformed data empties the barcode, while well-formed data with another root or without a
    // data label leaves it as it was.
    if (!wellFormed(scanData)) {
        FBarcode.clear();
        return;
    }
    QXmlStreamReader xml(scanData);
    if (!xml.readNextStartElement() || xml.name() != QLatin1String("outArgs"))
        return;
    if (enterChild(xml, QLatin1String("arg-xml")) && enterChild(xml, QLatin1String("scandata"))
        && enterChild(xml, QLatin1String("datalabel")))
        FBarcode = ConvertDataLabel(xml.readElementText());
}

void TMotorolaScanner::AddScanners(const QString &xml)
{
    m_scanners.clear();
    QXmlStreamReader reader(xml);
    if (!reader.readNextStartElement())
        return;
    while (reader.readNextStartElement()) {
        TScannerType scanner;
        // The attributes belong to the current start element, so they are read before the reader
        // moves on to its children.
        scanner.ScannerType = reader.attributes().value(QLatin1String("type")).toString();
        while (reader.readNextStartElement()) {
            const auto name = reader.name();
            QString *field = name == QLatin1String("scannerID")      ? &scanner.ScannerID
                             : name == QLatin1String("serialnumber") ? &scanner.SerialNumber
                             : name == QLatin1String("modelnumber")  ? &scanner.ModelNumber
                             : name == QLatin1String("firmware")     ? &scanner.Firmware
                                                                     : nullptr;
            // Both branches consume the child up to its end tag, which keeps the inner loop on the
            // scanner's direct children.
            if (field)
                *field = reader.readElementText();
            else
                reader.skipCurrentElement();
        }
        // A scanner cut short by an XML error is dropped; those completed before it stay in the
        // list.
        if (reader.hasError())
            break;
        m_scanners.append(scanner);
    }
}

QString TMotorolaScanner::ConvertDataLabel(const QString &text)
{
    QString result;
    for (const QString &token : text.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
        // Takes up to two characters after a two-character prefix that is not checked: "0x4" gives
        // U+0004 and "0x0142" gives U+0001. A token such as "0xZZ" becomes U+FFFF, so the
        // characters after it keep their positions.
        const QString digits = token.mid(2, 2);
        result += hexDigits(digits) ? QChar(char16_t(digits.toUInt(nullptr, 16))) : QChar(char16_t(0xFFFF));
    }
    return result;
}
