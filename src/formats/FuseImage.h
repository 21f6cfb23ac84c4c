#pragma once
// The fuse image of a project: the third 259-byte block of a project file, holding the lock
// entries and three tables of fuse entries that the programmer's fuse and lock commands take
// entry by entry; and the device family and sub-type from the configuration block before
// it, which decide the table a project uses.

#include <QString>

#include <array>
#include <cstdint>

namespace FuseImage {

inline constexpr int ImageSize = 256;
inline constexpr int FuseEntrySize = 10;
// A lock request carries 11 bytes, also for lock entries 3 and 4, which are 10 bytes long:
// the request for entry 3 ends with the first byte of entry 4.
inline constexpr int LockRequestSize = 11;
inline constexpr int EntriesPerTable = 6;
inline constexpr int LockEntries = 4;

inline constexpr int DefaultTable = 22;
inline constexpr int PostEraseTable = 82;
inline constexpr int PreLockTable = 155;
inline constexpr std::array<int, LockEntries> LockEntryOffsets = {0, 11, 229, 239};
// How many bytes of lock entry k (0 to 3) are its own (tested for emptiness).
inline constexpr std::array<int, LockEntries> LockEntrySizes = {11, 11, 10, 10};

// In a fuse entry, the mask and the expected value of the masked fuse byte.
inline constexpr int MaskByte = 8;
inline constexpr int ExpectedByte = 9;

using Image = std::array<std::uint8_t, ImageSize>;

struct ProjectFuses
{
    Image image{};
    std::uint8_t family = 0;  // configuration byte 52
    std::uint8_t subType = 0; // configuration byte 105
    bool complete = false;    // the file held all three blocks
};

enum class ReadResult { Read, CannotOpen };

// Reads the header, configuration and fuse blocks of the project file at path. A file that
// ends early leaves the missing bytes zero and complete false.
ReadResult readProjectFile(const QString &path, ProjectFuses &out);

// The offset of fuse entry i of the table at tableOffset.
constexpr int fuseEntry(int tableOffset, int i)
{
    return tableOffset + i * FuseEntrySize;
}

// True when the count bytes from offset are all zero.
bool isEmpty(const Image &image, int offset, int count);

// "1st", "2nd", "3rd", else index + 1 followed by "th" (index from 0).
QString FuseDescription(int index);

} // namespace FuseImage
