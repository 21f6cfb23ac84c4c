// Byte records a programmer hands back or a project carries, decoded without the link: the
// identity record (any length, as a damaged reply may be), stored date bytes, a project's
// configuration image and an NVR block. A short record decodes as if zeros filled it up;
// a version is two characters around a point and an optional digit; a stored date is a
// real date-time or the zero one; an NVR block whose stored checksum is set to the
// computed one passes its check.

#include "FuzzSupport.h"

#include "link/BrixInfo.h"

#include <QDateTime>

#include <array>
#include <vector>

namespace {

bool sameRecord(const IdentityRecord &a, const IdentityRecord &b)
{
    return a.hardwareCode == b.hardwareCode && a.microRevision == b.microRevision
           && a.hardwareVersion == b.hardwareVersion && a.serialNumber == b.serialNumber
           && a.updateDate == b.updateDate && a.testDate == b.testDate && a.updateCount == b.updateCount
           && a.muxSizeCode == b.muxSizeCode && a.hasBootloaderVersion == b.hasBootloaderVersion
           && a.bootloaderVersion == b.bootloaderVersion;
}

// "a.b" or "a.bc": two characters of the record around the point, a third only when a digit.
bool versionText(const QString &text)
{
    return (text.size() == 3 || (text.size() == 4 && text.at(3).isDigit())) && text.at(1) == QLatin1Char('.');
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    Fuzz::Input in(data, size);
    const QByteArray recordBytes = in.take(in.byte() % (IdentityRecord::Size + 8));
    const std::span<const std::uint8_t> record(reinterpret_cast<const std::uint8_t *>(recordBytes.constData()),
                                               std::size_t(recordBytes.size()));
    const QByteArray detail = recordBytes.toHex(' ');

    const IdentityRecord r = decodeIdentityRecord(record);
    std::array<std::uint8_t, IdentityRecord::Size + 8> padded{};
    std::copy(record.begin(), record.end(), padded.begin());
    FUZZ_CHECK(sameRecord(r, decodeIdentityRecord(std::span(padded).first(IdentityRecord::Size))), detail);
    FUZZ_CHECK(versionText(r.hardwareVersion) && versionText(r.bootloaderVersion), detail);
    FUZZ_CHECK(r.hasBootloaderVersion || r.bootloaderVersion == QLatin1String(IdentityRecord::UnversionedBootloader),
               detail);
    identityHardwareName(r.hardwareCode, r.muxSizeCode, QString::fromLatin1(in.chunk(32)));

    // Eight stored date bytes.
    const QByteArray dateBytes = in.take(8);
    const QDateTime when = gByteDateTimeToDT(
        std::span(reinterpret_cast<const std::uint8_t *>(dateBytes.constData()), std::size_t(dateBytes.size())));
    FUZZ_CHECK(when.isValid() && when.date().year() >= 1 && when.date().year() <= 9999, dateBytes.toHex(' '));

    // A configuration image of any length.
    const QByteArray image = in.chunk(2 * BrixInfo::ConfigImageSize);
    const std::span<const std::uint8_t> imageSpan(reinterpret_cast<const std::uint8_t *>(image.constData()),
                                                  std::size_t(image.size()));
    std::uint32_t jtag = 0;
    GetSignatureFromConfigData(imageSpan, jtag);
    const int pageSize = GetFlashPageSizeFromImage(imageSpan);
    FUZZ_CHECK(pageSize > 0 && pageSize <= 65536, image.toHex(' '));

    // An NVR block: whatever its contents, one whose checksum bytes hold the computed
    // checksum passes.
    std::vector<std::uint8_t> nvr(BrixInfo::NvrSize);
    const QByteArray nvrBytes = in.rest();
    std::copy_n(nvrBytes.constData(), std::min<qsizetype>(nvrBytes.size(), BrixInfo::NvrSize), nvr.begin());
    std::uint16_t stored = 0, computed = 0;
    CalculateNVRChecksum(nvr, stored, computed);
    nvr[126] = std::uint8_t(computed >> 8);
    nvr[127] = std::uint8_t(computed);
    FUZZ_CHECK(CalculateNVRChecksum(nvr, stored, computed) && stored == computed, nvrBytes.toHex(' '));
    return 0;
}
