// The memory road against a model of the target, over simulated programmers: for every page
// size the device table gives the flash and the second memory, an image of each shape is
// written at its own addresses (start and length -1), by a write and by a polled write, and
// verified. After each the target holds the image's bytes and every other byte it held
// before; a write sends one block per page that holds image bytes and reads back once each
// page it holds in part, and a verify reads the pages that hold image bytes and no other.

#include "jobs/ProgrammingData.h"

#include "engine/BrixScript.h"
#include "engine/PellState.h"
#include "engine/ProgrammerOps.h"
#include "link/ProgrammerLink.h"
#include "link/ProtocolConstants.h"
#include "platform/UtilsVCL.h"

#include "TransferTestSupport.h"
#include "common/QtPrinters.h"
#include "common/ScopedConfigHome.h"
#include "common/SimulatedBus.h"
#include "common/TestEngine.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>
#include <array>
#include <set>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

namespace {

struct Device
{
    const char *name;
    bool flash;
    int family;
    int alignment; // the page the configuration gives: the address pointer's unit
    int block;     // what one block of the write loop carries
};

// Flash pages: none (1), two bytes, the page size byte's words, the 512-byte flag and the
// four serial data flash pages (family 23); second memories: none, byte pages, word pages
// (family 27), and erase sectors written 8 bytes a block (family 26).
const Device kDevices[] = {
    {"Flash1", true, 7, 1, 64},
    {"Flash2", true, 7, 2, 64},
    {"AmsFlash2", true, 24, 2, 2},
    {"Flash64", true, 7, 64, 64},
    {"Flash128", true, 7, 128, 128},
    {"Flash256", true, 7, 256, 256},
    {"Flash512", true, 7, 512, 512},
    {"SerialFlash256", true, 23, 256, 256},
    {"SerialFlash264", true, 23, 264, 264},
    {"SerialFlash528", true, 23, 528, 528},
    {"SerialFlash1056", true, 23, 1056, 1056},
    {"Eeprom1", false, 7, 1, 64},
    {"Eeprom4", false, 7, 4, 4},
    {"Eeprom16", false, 7, 16, 16},
    {"Eeprom128", false, 7, 128, 128},
    {"WordEeprom256", false, 27, 256, 256},
    {"EraseSector1", false, 26, 1, 8},
};

struct Span
{
    qint64 address;
    qint64 size;
};

// The image as spans, for a block size and the top of the address space.
struct Shape
{
    const char *name;
    std::vector<Span> (*spans)(qint64 block, qint64 top);
};

qint64 eighth(qint64 block)
{
    return std::max<qint64>(1, block / 8);
}

const Shape kShapes[] = {
    {"OneSpan", [](qint64 b, qint64) { return std::vector<Span>{{5 * b + b / 3 + 1, 2 * b + 3}}; }},
    {"GapsInsideAPage",
     [](qint64 b, qint64) {
         const qint64 q = eighth(b);
         return std::vector<Span>{{5 * b + 1, q}, {5 * b + 1 + 2 * q, q}};
     }},
    {"GapsAcrossPages",
     [](qint64 b, qint64) {
         const qint64 q = eighth(b);
         return std::vector<Span>{{6 * b - q, 2 * q}, {8 * b + q, b}};
     }},
    {"PageAlignedEnd",
     [](qint64 b, qint64) {
         const qint64 q = eighth(b);
         return std::vector<Span>{{5 * b + q, 2 * b - q}, {8 * b, b}};
     }},
    {"WholePagesApart", [](qint64 b, qint64) { return std::vector<Span>{{5 * b, b}, {8 * b, b}}; }},
    {"OneByte", [](qint64 b, qint64) { return std::vector<Span>{{5 * b + b / 2, 1}}; }},
    {"AtAddressZero",
     [](qint64 b, qint64) {
         const qint64 q = eighth(b);
         return std::vector<Span>{{0, q}, {2 * q, b}};
     }},
    {"AtTheTop",
     [](qint64 b, qint64 top) {
         const qint64 q = eighth(b);
         return std::vector<Span>{{top - 2 * b - q, q}, {top - q, q}};
     }},
};

void PrintTo(const Device &d, std::ostream *os)
{
    *os << d.name;
}
void PrintTo(const Shape &s, std::ostream *os)
{
    *os << s.name;
}

using Case = std::tuple<Device, Shape>;

// One channel on a simulated programmer whose target is the given device.
class MemoryRoadBase : public ::testing::Test
{
protected:
    void SetUp() override
    {
        bus.attachChannels(engine, frames);
        engine.iNumBrix = 1;
        engine.services().records = &records;
        engine.ScriptPath = dir.path();
        engine.AutoProgram = true;
        bus.programmer(0).systemState = SimState::NimbusMode;
    }

    void setDevice(const Device &d)
    {
        m_device = d;
        SimProgrammer &p = bus.programmer(0);
        p.testFamily = d.family;
        p.testFlashUnit = d.flash ? d.alignment : 1;
        p.testEepromUnit = d.flash ? 1 : d.alignment;
        frames[0].MicroType = QChar(d.family);
        frames[0].DeviceFlashAlign = d.flash ? d.alignment : 1;
        frames[0].DeviceEepromAlign = d.flash ? 1 : d.alignment;
    }
    const Device &device() const { return m_device; }
    SimMemory &target() { return m_device.flash ? bus.programmer(0).targetFlash : bus.programmer(0).targetEeprom; }

    // The top of what the 16-bit address pointer reaches, within the 16 MiB image.
    qint64 top() const { return std::min<qint64>(ProgrammingData::HexImageSize, qint64(0x10000) * m_device.alignment); }

    // An image file of the spans, each its own random bytes.
    void imageFile(const std::vector<Span> &spans)
    {
        QByteArray file;
        for (const Span &s : spans)
            file += sRecords(int(s.address), spanBytes(s), '3');
        QFile hex(QDir(dir.path()).filePath(QStringLiteral("IMAGE.HEX")));
        ASSERT_TRUE(hex.open(QIODevice::WriteOnly) && hex.write(file) == file.size());
    }
    static QByteArray spanBytes(const Span &s) { return randomImage(int(s.size), quint32(s.address)); }

    // Runs a line as the runner does, a polled write over its ticks.
    bool run(const QString &line)
    {
        engine.ScriptLines[0] = {line};
        engine.CurrentLine[0] = 0;
        message.clear();
        bool wait = false;
        bool ok = engine.ProcessLine(0, line, message, wait);
        for (int tick = 0; ok && wait && tick < 1000; ++tick) {
            engine.programmer().GetSystemStatus(0, 1, false);
            wait = false;
            ok = engine.ProcessLine(0, engine.ScriptLines[0].at(0), message, wait);
        }
        return ok && !wait;
    }

    TestEngine engine;
    SimulatedBus bus;
    std::array<PellState, 1> frames;
    TableRecords records{engine};
    ScopedConfigHome config;
    QTemporaryDir dir;
    QString message;

private:
    Device m_device{};
};

class MemoryRoad : public MemoryRoadBase, public ::testing::WithParamInterface<Case>
{
protected:
    void SetUp() override
    {
        MemoryRoadBase::SetUp();
        setDevice(std::get<0>(GetParam()));
    }
    const Shape &shape() const { return std::get<1>(GetParam()); }
};

TEST_P(MemoryRoad, WritesAndVerifiesKeepEveryByteOutsideTheImage)
{
    const Device &d = device();
    const qint64 b = d.block;
    const std::vector<Span> spans = shape().spans(b, top());

    imageFile(spans);

    // The blocks are laid from the image's first byte, taken down to the alignment.
    const qint64 origin = spans.front().address / d.alignment * d.alignment;
    const qint64 imageEnd = spans.back().address + spans.back().size;
    const qint64 rangeEnd = (imageEnd + d.alignment - 1) / d.alignment * d.alignment;
    std::vector<bool> byImage(std::size_t(rangeEnd - origin), false);
    for (const Span &s : spans)
        std::fill_n(byImage.begin() + (s.address - origin), s.size, true);
    std::set<qint64> held, heldInPart; // blocks by number from the origin
    for (qint64 from = origin; from < rangeEnd; from += b) {
        const auto first = byImage.begin() + (from - origin);
        const auto last = byImage.begin() + (std::min(from + b, rangeEnd) - origin);
        if (std::find(first, last, true) == last)
            continue;
        held.insert((from - origin) / b);
        if (std::find(first, last, false) != last)
            heldInPart.insert((from - origin) / b);
    }

    // The target holds data of its own a block beyond the image on both sides.
    const qint64 lo = std::max<qint64>(0, origin - b);
    const qint64 hi = rangeEnd + 2 * b;
    const QByteArray before = randomImage(int(hi - lo), quint32(lo + hi));
    QByteArray model = before;
    for (const Span &s : spans)
        model.replace(int(s.address - lo), int(s.size), spanBytes(s));

    const QString memory = d.flash ? QStringLiteral("FLASH") : QStringLiteral("EEPROM");
    SimProgrammer &p = bus.programmer(0);
    for (const QString &kind : {QString(), QStringLiteral("POLLED")}) {
        SCOPED_TRACE(kind.isEmpty() ? "write" : "polled write");
        target().erase();
        target().write(std::uint32_t(lo), before);
        p.blockWrites = 0;
        p.blockReadsAt.clear();
        ASSERT_TRUE(run(QStringLiteral("NMB%1%2WRITE -1 -1 HEXFILE -1 #IMAGE.HEX#").arg(kind, memory)))
            << message.toStdString();
        EXPECT_EQ(target().read(std::uint32_t(lo), int(hi - lo)), model);
        EXPECT_EQ(p.blockWrites, int(held.size()));
        // A page held whole is never read; one held in part is read once, also when it is
        // larger than the data block.
        std::set<qint64> read;
        for (std::uint32_t at : p.blockReadsAt)
            read.insert((qint64(at) - origin) / b);
        EXPECT_EQ(read, heldInPart);
        EXPECT_EQ(p.blockReadsAt.size(), heldInPart.size());

        p.blockReadsAt.clear();
        ASSERT_TRUE(run(QStringLiteral("QDK%1VERIFY -1 -1 FILE #IMAGE.HEX#").arg(memory))) << message.toStdString();
        EXPECT_EQ(message, QStringLiteral("Verify PASS"));
        EXPECT_EQ(int(p.blockReadsAt.size()), int(held.size()));
        EXPECT_EQ(target().read(std::uint32_t(lo), int(hi - lo)), model);
    }
}

class LargePages : public MemoryRoadBase
{
};

TEST_F(LargePages, FailuresNameTheStepThatFailed)
{
    // 1056-byte pages travel and come back as halves of 528 bytes; the part of a page that
    // the image leaves is read back once before the write.
    setDevice({"SerialFlash1056", true, 23, 1056, 1056});
    engine.Link()->SetAttempts(1);
    const std::vector<Span> spans{{0x1000 * 1056 + 20, 100}, {0x1003 * 1056, 1056}};
    imageFile(spans);
    const QByteArray before = randomImage(5 * 1056, 5);
    const std::uint32_t pageAt = 0x1000 * 1056;
    const struct
    {
        const char *step;
        int failing; // the request that is refused
        const char *line;
        QString message;
    } cases[] = {
        {"read-back", WireCommand::NmbFlashRead, "NMBFLASHWRITE -1 -1 HEXFILE -1 #IMAGE.HEX#",
         QStringLiteral("Failed to read data from flash.")},
        {"lower half", WireCommand::LoadLowerPagePreFlashWrite, "NMBFLASHWRITE -1 -1 HEXFILE -1 #IMAGE.HEX#",
         QStringLiteral("Failed to write lower 528 bytes to target FLASH memory.")},
        {"verify's upper half", WireCommand::ReadUpperPagePostFlashRead, "QDKFLASHVERIFY -1 -1 FILE #IMAGE.HEX#",
         QStringLiteral("Failed to read upper 528 bytes from target FLASH memory.\nFailed at Page 4096 at address ")
             + gIntToHex(QStringLiteral("0x"), 6, pageAt)},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.step);
        target().erase();
        target().write(pageAt, before);
        bus.programmer(0).failNthCommand(std::uint8_t(c.failing), 1, true);
        const int writes = bus.programmer(0).blockWrites;
        EXPECT_FALSE(run(QLatin1String(c.line)));
        EXPECT_EQ(message, c.message);
        EXPECT_EQ(bus.programmer(0).blockWrites, writes) << "nothing written";
        EXPECT_EQ(target().read(pageAt, int(before.size())), before);
    }
}

// The operator's abort comes while a page is read back: the channel ends as aborted and the
// write sends nothing, rather than pages built on bytes that were never read.
TEST_F(LargePages, AnAbortDuringTheReadBackWritesNothing)
{
    setDevice({"SerialFlash1056", true, 23, 1056, 1056});
    imageFile({{0x1000 * 1056 + 20, 100}, {0x1003 * 1056, 1056}});
    const std::uint32_t pageAt = 0x1000 * 1056;
    const QByteArray before = randomImage(5 * 1056, 7);
    target().write(pageAt, before);
    bool pressed = false;
    engine.Coms.OnAwaitReply = [&] {
        if (!std::exchange(pressed, true))
            frames[0].Aborted = true;
    };
    const int writes = bus.programmer(0).blockWrites;
    EXPECT_TRUE(run(QStringLiteral("NMBFLASHWRITE -1 -1 HEXFILE -1 #IMAGE.HEX#"))) << message.toStdString();
    engine.Coms.OnAwaitReply = nullptr;
    EXPECT_TRUE(frames[0].GetCurrentErrorMessage().startsWith(QLatin1String("Operator Aborted")))
        << frames[0].GetCurrentErrorMessage().toStdString();
    EXPECT_EQ(bus.programmer(0).blockWrites, writes);
    EXPECT_EQ(target().read(pageAt, int(before.size())), before);
}

std::string caseName(const ::testing::TestParamInfo<Case> &info)
{
    return std::string(std::get<0>(info.param).name) + std::get<1>(info.param).name;
}

INSTANTIATE_TEST_SUITE_P(PageSizes, MemoryRoad,
                         ::testing::Combine(::testing::ValuesIn(kDevices), ::testing::ValuesIn(kShapes)), caseName);

} // namespace
