/*
 * Reads the start of a project file, copies out its fuse block and the two configuration bytes
 * that choose the table, and offers helpers to test entries for emptiness and word their ordinals.
 * A file that ends early still gives Read, so the complete flag has to be checked as well.
 */
#include "formats/FuseImage.h"

#include "formats/PRJReader.h"

#include <QFile>

#include <algorithm>

namespace FuseImage {

namespace {

constexpr int FamilyOffset = 52;
constexpr int SubTypeOffset = 105;
// The header block comes first, so the family is file byte 259 + 52 = 311.
constexpr int ConfigBlock = TPRJReader::BlockSize;
constexpr int FuseBlock = 2 * TPRJReader::BlockSize;
constexpr int ProjectBytes = 3 * TPRJReader::BlockSize;

} // namespace

ReadResult readProjectFile(const QString &path, ProjectFuses &out)
{
    out = ProjectFuses{};
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return ReadResult::CannotOpen;
    const QByteArray data = file.read(ProjectBytes);
    if (file.error() != QFileDevice::NoError)
        return ReadResult::CannotOpen;
    // Bytes past the end of a short file read as zero.
    auto byteAt = [&data](int at) { return at < data.size() ? std::uint8_t(data[at]) : std::uint8_t(0); };
    out.family = byteAt(ConfigBlock + FamilyOffset);
    out.subType = byteAt(ConfigBlock + SubTypeOffset);
    for (int i = 0; i < ImageSize; ++i)
        out.image[std::size_t(i)] = byteAt(FuseBlock + i);
    out.complete = data.size() >= ProjectBytes;
    return ReadResult::Read;
}

bool isEmpty(const Image &image, int offset, int count)
{
    // The caller keeps offset + count within the image; a count of 0 gives true.
    const auto from = image.begin() + offset;
    return std::all_of(from, from + count, [](std::uint8_t b) { return b == 0; });
}

QString FuseDescription(int index)
{
    switch (index) {
    case 0:
        return QStringLiteral("1st");
    case 1:
        return QStringLiteral("2nd");
    case 2:
        return QStringLiteral("3rd");
    default:
        return QString::number(index + 1) + QStringLiteral("th");
    }
}

} // namespace FuseImage
