// Programming image files (Intel HEX and Motorola S-record) as another tool or a hand edit
// left them: the input gives the image's base address and size, then the file. The load
// never writes outside the image, and its counts stay inside it; a load that fails names
// why, a record outside the image by its address. Whatever a good load stored, written out as Intel HEX from the same base address and
// loaded again, is the same image byte for byte, in whichever addressing the file needs.

#include "FuzzSupport.h"

#include "formats/Hexfile.h"

#include <QFile>

#include <vector>

namespace {

constexpr std::uint8_t kGuard = 0xA5;
constexpr std::size_t kGuardBytes = 32;

// An image area preset to 0xFF with guard bytes either side.
struct GuardedImage
{
    explicit GuardedImage(int size) : storage(std::size_t(size) + 2 * kGuardBytes, 0xFF)
    {
        std::fill_n(storage.begin(), kGuardBytes, kGuard);
        std::fill_n(storage.end() - kGuardBytes, kGuardBytes, kGuard);
        image.size = size;
        image.data = storage.data() + kGuardBytes;
    }
    bool intact() const
    {
        for (std::size_t i = 0; i < kGuardBytes; ++i)
            if (storage[i] != kGuard || storage[storage.size() - 1 - i] != kGuard)
                return false;
        return true;
    }
    QByteArray bytes() const { return QByteArray(reinterpret_cast<const char *>(image.data), image.size); }

    std::vector<std::uint8_t> storage;
    HEX_BUFFER image;
};

QByteArray describe(const HEX_BUFFER &image)
{
    return "base " + QByteArray::number(image.baseAddress, 16) + " size " + QByteArray::number(image.size)
           + " error " + QByteArray::number(image.errorCode) + " lowest " + QByteArray::number(image.lowestOffset)
           + " highest " + QByteArray::number(image.highestOffset) + " count " + QByteArray::number(image.byteCount);
}

void writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size())
        Fuzz::fail("scratch file", __FILE__, __LINE__, path.toLocal8Bit());
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    Fuzz::Input in(data, size);
    // Up to 16 MiB of address space, so that a round trip needs segment or linear records.
    const int base = in.byte() << 16 | in.word();
    const int imageSize = 1 + in.word() % 8192;
    const QByteArray text = in.rest();

    const QString path = Fuzz::scratchFolder() + QStringLiteral("/fuzz.hex");
    writeFile(path, text);
    const int kind = GetHexFileType(path);
    FUZZ_CHECK(kind == HexBinary || kind == HexIntel || kind == HexSRecord, QByteArray::number(kind));

    GuardedImage loaded(imageSize);
    loaded.image.baseAddress = base;
    const bool ok = loadHexFile(path, loaded.image);
    const HEX_BUFFER &image = loaded.image;
    FUZZ_CHECK(loaded.intact(), "written outside the image: " + describe(image));
    FUZZ_CHECK(image.errorCode <= HexOutsideImage && (ok || image.errorCode != HexNoError), describe(image));
    // A record outside the image is named by its address; a record holds at most 255 bytes.
    if (image.errorCode == HexOutsideImage) {
        FUZZ_CHECK(hexFileErrorText(image, path).contains(QString::number(image.outsideAddress, 16).toUpper()),
                   describe(image));
        FUZZ_CHECK(image.outsideAddress < base || image.outsideAddress + 255 >= qint64(base) + imageSize,
                   describe(image));
    }
    FUZZ_CHECK(image.highestOffset >= 0 && image.highestOffset <= imageSize && image.byteCount >= 0,
               describe(image));
    FUZZ_CHECK(!hexFileErrorText(image.errorCode, path).isEmpty(), describe(image));
    if (!ok || image.errorCode != HexNoError)
        return 0;

    const QString again = Fuzz::scratchFolder() + QStringLiteral("/fuzz-saved.hex");
    FUZZ_CHECK(SaveHexFile(again, image.data, imageSize, base), describe(image));
    FUZZ_CHECK(GetHexFileType(again) == HexIntel, describe(image));
    GuardedImage reloaded(imageSize);
    reloaded.image.baseAddress = base;
    FUZZ_CHECK(loadHexFile(again, reloaded.image) && reloaded.image.errorCode == HexNoError,
               "saved file refused: " + describe(reloaded.image));
    FUZZ_CHECK(reloaded.intact(), describe(reloaded.image));
    FUZZ_CHECK(reloaded.image.byteCount == imageSize && reloaded.image.lowestOffset == 0
                   && reloaded.image.highestOffset == imageSize,
               describe(reloaded.image));
    FUZZ_CHECK(reloaded.bytes() == loaded.bytes(), "round trip differs: " + describe(image));
    return 0;
}
