// Page writes against simulated programmers over a pseudo-terminal, through the program's
// own link and write loop: the payload rate against the line rate (baud / 10) and against
// the protocol's bound (what the line carries at best for this image and block mode:
// framing, escapes, acknowledges, the address pointers and status polls the mode needs),
// the bytes on the wire, exchanges and host CPU per block, peak memory, the rates of reading
// an image back and of verifying it, the load time of a 1 MiB hex file, and a hex image of
// 64 pages written and verified in a row and spread over 16 MiB; first, the peak memory of 32 channels each writing one hex file with
// the whole write command. The programmers take no time to program a page.
//
//   build/bench/transfer_bench            unpaced rows, then 64 KiB rows paced at 115200 and 38400
//   build/bench/transfer_bench --quick    unpaced rows only
//   build/bench/transfer_bench --full     every row paced at both rates too (takes long)
//   build/bench/transfer_bench --hex-pages the 64-page hex image rows only
//   build/bench/transfer_bench --page-pairs a boot loader and application pair on serial flash pages

#include "SimBus.h"

#include "commands/InstallCommands.h"

#include "engine/BrixScript.h"
#include "engine/Keywords.h"
#include "engine/ScriptCodes.h"
#include "engine/PellState.h"
#include "engine/ProgrammerOps.h"
#include "link/ProtocolConstants.h"
#include "formats/Hexfile.h"
#include "jobs/ProgrammingData.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <sys/resource.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <vector>

namespace {

using SteadyClock = std::chrono::steady_clock;

double threadCpuSeconds()
{
    rusage usage{};
    ::getrusage(RUSAGE_THREAD, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec)
           + double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

double peakRssMiB()
{
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_maxrss) / 1024.0;
}

enum class Kind { Random, Zeros, HalfBlank };
const char *kindName(Kind kind)
{
    switch (kind) {
    case Kind::Random:
        return "random";
    case Kind::Zeros:
        return "0x00-heavy";
    case Kind::HalfBlank:
        return "half 0xFF, skip";
    }
    return "";
}

QByteArray makeImage(Kind kind, int size)
{
    QRandomGenerator random(size);
    QByteArray image(size, '\0');
    for (int i = 0; i < size; ++i) {
        switch (kind) {
        case Kind::Random:
            image[i] = char(random.bounded(256));
            break;
        case Kind::Zeros: // nine bytes in ten are 0x00, each of which travels escaped
            image[i] = random.bounded(10) == 0 ? char(random.bounded(256)) : '\0';
            break;
        case Kind::HalfBlank: // blank and random runs of 4 KiB
            image[i] = (i / 4096) % 2 ? char(0xFF) : char(random.bounded(255));
            break;
        }
    }
    return image;
}

enum class Mode { Block64, Block256, Split512, Sigma, Polled };
struct ModeInfo
{
    const char *name;
    int family;
    int unit;
    int blockSize;
};
ModeInfo modeInfo(Mode mode)
{
    switch (mode) {
    case Mode::Block64:
        return {"64", 7, 1, 64};
    case Mode::Block256:
        return {"256", 7, 256, 256};
    case Mode::Split512:
        return {"512 split", 7, 512, 512};
    case Mode::Sigma:
        return {"Sigma chunks", 25, 1, 256};
    case Mode::Polled:
        return {"256 polled", 7, 256, 256};
    }
    return {};
}

// Wire bytes of a request frame with these data bytes, and of the acknowledge.
constexpr int RequestFraming = 9;
constexpr int AckFrame = 6;
// A status reply of 0, 0, 33, 0: three escaped zeros.
constexpr int StatusExchange = RequestFraming + 12;

long long escaped(const char *data, int count)
{
    long long n = count;
    for (int i = 0; i < count; ++i)
        if (std::uint8_t(data[i]) <= Protocol::ESC)
            ++n;
    return n;
}

long long exchange(const char *data, int count)
{
    return RequestFraming + escaped(data, count) + AckFrame;
}

long long pointerExchange(qint64 unitAddress)
{
    const char bytes[2] = {char(unitAddress >> 8), char(unitAddress & 0xFF)};
    return exchange(bytes, 2);
}

// The least the line carries to write the image on one node in this mode.
long long boundWireBytes(const QByteArray &image, Mode mode, bool skipBlank)
{
    const ModeInfo info = modeInfo(mode);
    const int length = int(image.size());
    long long wire = pointerExchange(0);
    if (mode == Mode::Sigma) {
        for (int offset = 0; offset < length;) {
            const int chunk = std::min({256, length - offset, 2048 - offset % 2048});
            wire += exchange(image.constData() + offset, chunk);
            offset += chunk;
        }
        return wire;
    }
    bool pointerLost = false;
    for (int offset = 0; offset < length; offset += info.blockSize) {
        const int chunk = std::min(info.blockSize, length - offset);
        const char *data = image.constData() + offset;
        if (skipBlank && std::all_of(data, data + chunk, [](char b) { return std::uint8_t(b) == 0xFF; })) {
            pointerLost = true;
            continue;
        }
        // A polled write takes each later block on a tick of its own: a status poll, and
        // the pointer set again.
        if (mode == Mode::Polled && offset > 0) {
            wire += StatusExchange;
            pointerLost = true;
        }
        if (pointerLost)
            wire += pointerExchange(offset / info.unit);
        pointerLost = false;
        if (info.blockSize >= ProgrammingData::SplitBlockSize) {
            QByteArray block = image.mid(offset, info.blockSize);
            block.append(QByteArray(info.blockSize - block.size(), char(0xFF)));
            wire += exchange(block.constData(), info.blockSize / 2) * 2;
        } else {
            wire += exchange(data, chunk);
        }
    }
    return wire;
}

struct Row
{
    Kind kind;
    int size;
    Mode mode;
    bool fast;
    int nodes;
    int pace;
};

void printHeader()
{
    std::printf("%-16s %5s %-13s %-5s %5s %6s | %10s %9s %9s %6s | %10s %9s %9s %10s %8s\n", "image", "KiB", "blocks",
                "cmd", "nodes", "pace", "payload/s", "line/s", "bound/s", "%bound", "wire bytes", "exchanges",
                "blocks", "us CPU/blk", "RSS MiB");
}

// Starts a bus of nodes programmers in Nimbus mode with the device's family and flash unit.
bool startBus(SimBus &bus, int nodes, int family, int unit, int pace)
{
    for (int node = 0; node < nodes; ++node) {
        bus.addProgrammer(node);
        bus.edit(node, [&](SimProgrammer &p) {
            p.systemState = SimState::NimbusMode;
            p.testFamily = family;
            p.testFlashUnit = unit;
            p.polledWritePolls = 0;
        });
    }
    bus.setPaceBaud(pace);
    QString error;
    if (!bus.start(&error)) {
        std::fprintf(stderr, "transfer_bench: %s\n", qPrintable(error));
        return false;
    }
    return true;
}

void attachEngine(TBrixScript &engine, const SimBus &bus, int baud, int nodes)
{
    engine.NoDialogs = true;
    engine.Coms.setDevicePath(bus.slavePath());
    engine.Coms.setBaud(baud);
    engine.Coms.setTimeout(1000);
    engine.Coms.SetAttempts(3);
    engine.AutoProgram = true;
    engine.iNumBrix = nodes;
}

// Runs the ticks of the polled writes still waiting, each channel's continuation line in
// turn, until none waits or one fails.
bool finishPolled(TBrixScript &engine, std::vector<bool> &waiting)
{
    ProgrammingData &data = ProgrammingData::of(engine);
    bool ok = true;
    for (bool any = true; ok && any;) {
        any = false;
        for (int ch = 0; ch < int(waiting.size()); ++ch) {
            if (!waiting[std::size_t(ch)])
                continue;
            engine.programmer().GetSystemStatus(ch, 1, false);
            QString message;
            bool wait = false;
            const QString line = engine.ScriptLines[std::size_t(ch)][0].toUpper();
            if (!data.ContinueWrite(WireCommand::NmbPolledFlashWrite, ch, line, message, wait)) {
                std::fprintf(stderr, "transfer_bench: channel %d: %s\n", ch, qPrintable(message));
                ok = false;
            }
            waiting[std::size_t(ch)] = wait;
            any = any || wait;
        }
    }
    return ok;
}

bool runRow(const Row &row)
{
    const ModeInfo info = modeInfo(row.mode);
    const bool skip = row.kind == Kind::HalfBlank;
    const QByteArray image = makeImage(row.kind, row.size);

    SimBus bus;
    if (!startBus(bus, row.nodes, info.family, info.unit, row.pace))
        return false;

    TBrixScript engine;
    ProgrammingData &data = ProgrammingData::of(engine);
    attachEngine(engine, bus, row.pace > 0 ? row.pace : 115200, row.nodes);
    engine.FastWrite = row.fast;
    QString error;
    std::array<PellState, 4> frames;
    const int command = row.mode == Mode::Polled ? WireCommand::NmbPolledFlashWrite : WireCommand::NmbFlashWrite;
    std::vector<PageWrite> writes;
    for (int ch = 0; ch < row.nodes; ++ch) {
        PellState &f = frames[std::size_t(ch)];
        f.SetAddressNode(ch);
        f.MicroType = QChar(info.family);
        f.SkipBlankPageWrite = skip;
        engine.ChannelFrames[std::size_t(ch)] = &f;
        engine.ScriptLines[std::size_t(ch)] = {QStringLiteral("NMBFLASHWRITE 0 -1 FILE #IMAGE.HEX#")};
        if (!data.CreateWriteBuffer(ch, row.size, error))
            return false;
        PageWrite w;
        w.channel = ch;
        w.command = command;
        w.length = row.size;
        w.lineLength = row.size;
        w.unit = info.unit;
        w.fastAllowed = true;
        writes.push_back(w);
    }

    const long long fromHost = bus.bytesFromHost();
    const long long toHost = bus.bytesToHost();
    const int requests = bus.requestsServed();
    const double cpuStart = threadCpuSeconds();
    const auto start = SteadyClock::now();
    bool ok = true;
    std::vector<bool> waiting(std::size_t(row.nodes), false);
    for (int ch = 0; ch < row.nodes; ++ch) {
        // Each write starts from its image in the buffer (a write may swap or pad it).
        std::copy(image.begin(), image.end(), engine.WriteBuffer[std::size_t(ch)].begin());
        QString message;
        bool wait = false;
        ok = data.WritePages(writes[std::size_t(ch)], message, wait) && ok;
        waiting[std::size_t(ch)] = wait;
    }
    ok = ok && finishPolled(engine, waiting);
    const double seconds = std::chrono::duration<double>(SteadyClock::now() - start).count();
    const double cpu = threadCpuSeconds() - cpuStart;

    int blocks = 0;
    for (int node = 0; node < row.nodes; ++node) {
        const SimProgrammer p = bus.programmer(node);
        blocks += p.blockWrites;
        if (p.targetFlash.read(0, row.size) != image)
            ok = false;
    }
    const long long wire = bus.bytesFromHost() - fromHost + bus.bytesToHost() - toHost;
    const int exchanges = bus.requestsServed() - requests;
    engine.programmer().CloseComPort();
    bus.stop();

    const double payload = double(row.size) * row.nodes / seconds;
    char line[16] = "-", bound[16] = "-", share[16] = "-", pace[16] = "none";
    if (row.pace > 0) {
        const double lineRate = row.pace / 10.0;
        const double boundRate
            = double(row.size) * row.nodes / (double(boundWireBytes(image, row.mode, skip) * row.nodes) / lineRate);
        std::snprintf(line, sizeof line, "%.0f", lineRate);
        std::snprintf(bound, sizeof bound, "%.0f", boundRate);
        std::snprintf(share, sizeof share, "%.1f", 100.0 * payload / boundRate);
        std::snprintf(pace, sizeof pace, "%d", row.pace);
    }
    std::printf("%-16s %5d %-13s %-5s %5d %6s | %10.0f %9s %9s %6s | %10lld %9d %9d %10.1f %8.1f%s\n",
                kindName(row.kind), row.size / 1024, info.name, row.fast ? "fast" : "plain", row.nodes, pace,
                payload, line, bound, share, wire, exchanges, blocks, blocks ? cpu / blocks * 1e6 : 0.0, peakRssMiB(),
                ok ? "" : "  FAILED");
    std::fflush(stdout);
    return ok;
}

void hexLoadRow()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("image.hex"));
    const QByteArray image = makeImage(Kind::Random, 1 << 20);
    SaveHexFile(path, reinterpret_cast<const std::uint8_t *>(image.constData()), int(image.size()), 0);
    std::vector<std::uint8_t> area(16u << 20, 0xFF);
    HEX_BUFFER buffer;
    buffer.size = int(area.size());
    buffer.data = area.data();
    constexpr int Runs = 5;
    const auto start = SteadyClock::now();
    bool ok = true;
    for (int i = 0; i < Runs; ++i)
        ok = loadHexFile(path, buffer) && buffer.byteCount == image.size() && ok;
    const double ms = std::chrono::duration<double, std::milli>(SteadyClock::now() - start).count() / Runs;
    std::printf("\nloadHexFile of a 1 MiB image (%lld bytes of Intel HEX) into a 16 MiB area: %.1f ms%s\n",
                static_cast<long long>(QFileInfo(path).size()), ms, ok ? "" : "  FAILED");
}

// 32 channels each writing the same hex file with the whole write command: what the
// process holds at its peak with one hex image per engine and write buffers sized to the
// data. Run first, before other rows raise the peak.
bool hexWriteRow()
{
    constexpr int Channels = 32;
    constexpr int Size = 256 << 10;
    const double before = peakRssMiB();
    QTemporaryDir dir;
    const QByteArray image = makeImage(Kind::Random, Size);
    SaveHexFile(dir.filePath(QStringLiteral("image.hex")), reinterpret_cast<const std::uint8_t *>(image.constData()),
                Size, 0);

    // A device of 256-byte pages: the address pointer reaches past 64 KiB.
    SimBus bus;
    if (!startBus(bus, Channels, 7, 256, 0))
        return false;
    TBrixScript engine;
    ProgrammingData &data = ProgrammingData::of(engine);
    attachEngine(engine, bus, 115200, Channels);
    engine.ScriptPath = dir.path();
    std::array<PellState, Channels> frames;
    const QString line = QStringLiteral("NMBFLASHWRITE -1 -1 HEXFILE -1 #image.hex#");
    const auto start = SteadyClock::now();
    bool ok = true;
    std::vector<bool> waiting(Channels, false);
    for (int ch = 0; ch < Channels; ++ch) {
        frames[std::size_t(ch)].SetAddressNode(ch);
        frames[std::size_t(ch)].MicroType = QChar(7);
        frames[std::size_t(ch)].DeviceFlashAlign = 256;
        engine.ChannelFrames[std::size_t(ch)] = &frames[std::size_t(ch)];
        engine.ScriptLines[std::size_t(ch)] = {line};
        engine.CurrentLine[std::size_t(ch)] = 0;
        QString message;
        bool wait = false;
        const bool written = data.WriteData(WireCommand::NmbFlashWrite, ch, line, message, wait);
        if (!written)
            std::fprintf(stderr, "transfer_bench: channel %d: %s\n", ch, qPrintable(message));
        ok = written && ok;
        waiting[std::size_t(ch)] = wait;
    }
    ok = ok && finishPolled(engine, waiting);
    const double seconds = std::chrono::duration<double>(SteadyClock::now() - start).count();
    for (int node = 0; node < Channels; ++node) {
        if (bus.programmer(node).targetFlash.read(0, Size) != image) {
            std::fprintf(stderr, "transfer_bench: node %d holds other data\n", node);
            ok = false;
        }
    }
    engine.programmer().CloseComPort();
    bus.stop();
    std::printf("hex write of %d KiB on %d channels: %.2f s, peak RSS %.1f MiB (%.1f MiB before)%s\n\n", Size / 1024,
                Channels, seconds, peakRssMiB(), before, ok ? "" : "  FAILED");
    return ok;
}

// One channel writing and verifying a hex image of 64 pages at its own addresses (start and
// length -1), the pages one after another or one every 256 KiB across the 16 MiB image:
// what choosing the pages that hold data costs the host over a range of 65 536 pages, in
// requests and in CPU, against the same pages in a row.
bool sparseHexRow(bool spread)
{
    constexpr int Pages = 64;
    constexpr int Page = 256;
    constexpr int Step = (16 << 20) / Pages;
    QTemporaryDir dir;
    QByteArray text;
    std::vector<std::pair<int, QByteArray>> pages;
    for (int i = 0; i < Pages; ++i) {
        const int address = spread ? i * Step : i * Page;
        const QByteArray data = makeImage(Kind::Random, Page);
        pages.emplace_back(address, data);
        const QString one = dir.filePath(QStringLiteral("page.hex"));
        SaveHexFile(one, reinterpret_cast<const std::uint8_t *>(data.constData()), Page, address);
        QFile file(one);
        if (!file.open(QIODevice::ReadOnly))
            return false;
        // Both address bases back to 0 first: a page's file sets only the one it needs.
        text += ":020000020000FC\r\n:020000040000FA\r\n" + file.readAll().replace(":00000001FF\r\n", "");
    }
    QFile hex(dir.filePath(QStringLiteral("image.hex")));
    if (!hex.open(QIODevice::WriteOnly) || hex.write(text) != text.size())
        return false;
    hex.close();

    SimBus bus;
    if (!startBus(bus, 1, 7, Page, 0))
        return false;
    TBrixScript engine;
    attachEngine(engine, bus, 115200, 1);
    engine.ScriptPath = dir.path();
    PellState frame;
    frame.SetAddressNode(0);
    frame.MicroType = QChar(7);
    frame.DeviceFlashAlign = Page;
    engine.ChannelFrames[0] = &frame;
    ProgrammingData &data = ProgrammingData::of(engine);
    QString message;
    bool wait = false;
    const auto timed = [&](auto &&step, double &seconds, double &cpu) {
        const double cpuStart = threadCpuSeconds();
        const auto start = SteadyClock::now();
        const bool ok = step();
        seconds = std::chrono::duration<double>(SteadyClock::now() - start).count();
        cpu = threadCpuSeconds() - cpuStart;
        if (!ok)
            std::fprintf(stderr, "transfer_bench: sparse hex: %s\n", qPrintable(message));
        return ok;
    };
    double writeSeconds = 0, writeCpu = 0, verifySeconds = 0, verifyCpu = 0;
    bool ok = timed(
        [&] {
            const QString line = QStringLiteral("NMBFLASHWRITE -1 -1 HEXFILE -1 #image.hex#");
            return data.WriteData(WireCommand::NmbFlashWrite, 0, line, message, wait);
        },
        writeSeconds, writeCpu);
    const int writes = bus.programmer(0).blockWrites;
    ok = timed(
             [&] {
                 const QString line = QStringLiteral("QDKFLASHVERIFY -1 -1 FILE #image.hex#");
                 return data.VerifyData(ScriptCode::QDKFLASHVERIFY, 0, line, message, wait);
             },
             verifySeconds, verifyCpu)
         && ok;
    const int reads = bus.programmer(0).blockReads;
    for (const auto &page : pages)
        ok = bus.programmer(0).targetFlash.read(std::uint32_t(page.first), Page) == page.second && ok;
    engine.programmer().CloseComPort();
    bus.stop();
    std::printf("hex image of %d pages of %d B %-22s write %6.3f s, CPU %6.1f ms, %5d page writes; verify %6.3f s, "
                "CPU %6.1f ms, %5d reads%s\n",
                Pages, Page, spread ? "spread over 16 MiB:" : "in a row:", writeSeconds, writeCpu * 1e3, writes,
                verifySeconds, verifyCpu * 1e3, reads, ok ? "" : "  FAILED");
    return ok;
}

// One channel writing a boot loader and application pair at its own addresses (start and
// length -1) on serial data flash pages: 8 pages of application and 2 of boot loader, 8 pages
// apart, either each beginning and ending on a page boundary (no page held in part) or not
// (three pages held in part, each read back before the write): what the read-backs cost.
bool pairRow(int page, bool partPages, int pace)
{
    QTemporaryDir dir;
    const int appStart = partPages ? 20 : 0;
    const int appEnd = 8 * page - (partPages ? 30 : 0);
    const int bootStart = 16 * page + (partPages ? page / 3 : 0);
    const int bootEnd = 18 * page;
    const QByteArray app = makeImage(Kind::Random, appEnd - appStart);
    const QByteArray boot = makeImage(Kind::Random, bootEnd - bootStart);
    QByteArray text;
    for (const auto &[address, data] : {std::pair{appStart, app}, std::pair{bootStart, boot}}) {
        const QString one = dir.filePath(QStringLiteral("part.hex"));
        SaveHexFile(one, reinterpret_cast<const std::uint8_t *>(data.constData()), int(data.size()), address);
        QFile file(one);
        if (!file.open(QIODevice::ReadOnly))
            return false;
        text += ":020000020000FC\r\n:020000040000FA\r\n" + file.readAll().replace(":00000001FF\r\n", "");
    }
    text += ":00000001FF\r\n";
    QFile hex(dir.filePath(QStringLiteral("image.hex")));
    if (!hex.open(QIODevice::WriteOnly) || hex.write(text) != text.size())
        return false;
    hex.close();

    constexpr int SerialDataFlash = 23;
    SimBus bus;
    if (!startBus(bus, 1, SerialDataFlash, page, pace))
        return false;
    const QByteArray around = makeImage(Kind::Random, 20 * page);
    bus.edit(0, [&](SimProgrammer &p) { p.targetFlash.write(0, around); });
    TBrixScript engine;
    installCommands(engine);
    attachEngine(engine, bus, pace > 0 ? pace : 115200, 1);
    engine.ScriptPath = dir.path();
    PellState frame;
    frame.SetAddressNode(0);
    frame.MicroType = QChar(SerialDataFlash);
    frame.DeviceFlashAlign = page;
    engine.ChannelFrames[0] = &frame;
    QString message;
    bool wait = false;
    const auto start = SteadyClock::now();
    bool ok = ProgrammingData::of(engine).WriteData(
        WireCommand::NmbFlashWrite, 0, QStringLiteral("NMBFLASHWRITE -1 -1 HEXFILE -1 #image.hex#"), message, wait);
    const double seconds = std::chrono::duration<double>(SteadyClock::now() - start).count();
    if (!ok)
        std::fprintf(stderr, "transfer_bench: pair: %s\n", qPrintable(message));
    QByteArray expected = around;
    expected.replace(appStart, int(app.size()), app);
    expected.replace(bootStart, int(boot.size()), boot);
    const SimProgrammer p = bus.programmer(0);
    ok = ok && p.targetFlash.read(0, int(expected.size())) == expected;
    engine.programmer().CloseComPort();
    bus.stop();
    char paced[16] = "-";
    if (pace > 0)
        std::snprintf(paced, sizeof paced, "%d", pace);
    std::printf("pair on %4d B pages, %-22s %6s | %6.3f s, %2d page writes, %2d page reads%s\n", page,
                partPages ? "3 pages held in part:" : "whole pages:", paced, seconds, p.blockWrites, p.blockReads,
                ok ? "" : "  FAILED");
    return ok;
}

// One channel reading an image back with the read command (into a file) or the verify
// command (against the same image as a file): its rate over the block size (a split block
// travels as two halves).
enum class Back { Read, Verify };
bool backRow(Back back, Mode mode, int size, int pace)
{
    const ModeInfo info = modeInfo(mode);
    const QByteArray image = makeImage(Kind::Random, size);
    SimBus bus;
    if (!startBus(bus, 1, info.family, info.unit, pace))
        return false;
    bus.edit(0, [&](SimProgrammer &p) { p.targetFlash.write(0, image); });
    QTemporaryDir dir;
    TBrixScript engine;
    attachEngine(engine, bus, pace > 0 ? pace : 115200, 1);
    engine.ScriptPath = dir.path();
    PellState frame;
    frame.SetAddressNode(0);
    frame.MicroType = QChar(info.family);
    frame.DeviceFlashAlign = info.unit;
    engine.ChannelFrames[0] = &frame;
    QFile reference(dir.filePath(QStringLiteral("image.bin")));
    if (back == Back::Verify && (!reference.open(QIODevice::WriteOnly) || reference.write(image) != size))
        return false;
    reference.close();
    QString message;
    bool wait = false;
    ProgrammingData &data = ProgrammingData::of(engine);
    const auto start = SteadyClock::now();
    bool ok = back == Back::Read
                  ? data.ReadData(WireCommand::NmbFlashRead, 0,
                                  QStringLiteral("NMBFLASHREAD 0 %1 FILE #read.bin#").arg(size), message, wait)
                  : data.VerifyData(ScriptCode::QDKFLASHVERIFY, 0,
                                    QStringLiteral("QDKFLASHVERIFY 0 %1 FILE #image.bin#").arg(size), message, wait);
    const double seconds = std::chrono::duration<double>(SteadyClock::now() - start).count();
    if (!ok)
        std::fprintf(stderr, "transfer_bench: %s: %s\n", back == Back::Read ? "read" : "verify", qPrintable(message));
    QFile file(dir.filePath(QStringLiteral("read.bin")));
    if (ok && back == Back::Read && (!file.open(QIODevice::ReadOnly) || file.readAll() != image)) {
        std::fprintf(stderr, "transfer_bench: the file read holds other data\n");
        ok = false;
    }
    engine.programmer().CloseComPort();
    bus.stop();
    char paced[16] = "-";
    if (pace > 0)
        std::snprintf(paced, sizeof paced, "%d", pace);
    std::printf("%-6s %-16s %5d KiB %-13s %6s | %10.0f B/s%s\n", back == Back::Read ? "read" : "verify", "random",
                size / 1024, info.name, paced, double(size) / seconds, ok ? "" : "  FAILED");
    return ok;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const bool quick = argc > 1 && std::strcmp(argv[1], "--quick") == 0;
    const bool full = argc > 1 && std::strcmp(argv[1], "--full") == 0;
    if (argc > 1 && std::strcmp(argv[1], "--hex-pages") == 0)
        return sparseHexRow(false) && sparseHexRow(true) ? 0 : 1;
    if (argc > 1 && std::strcmp(argv[1], "--page-pairs") == 0) {
        bool ok = true;
        for (int page : {264, 528, 1056})
            for (bool partPages : {false, true})
                ok = pairRow(page, partPages, 115200) && ok;
        return ok ? 0 : 1;
    }

    std::vector<Row> base;
    for (int size : {64 << 10, 1 << 20}) {
        for (Kind kind : {Kind::Random, Kind::Zeros, Kind::HalfBlank})
            base.push_back({kind, size, Mode::Block256, false, 1, 0});
        base.push_back({Kind::Random, size, Mode::Block64, false, 1, 0});
        base.push_back({Kind::Random, size, Mode::Block64, true, 1, 0});
        base.push_back({Kind::Random, size, Mode::Block256, true, 1, 0});
        base.push_back({Kind::Random, size, Mode::Split512, false, 1, 0});
        base.push_back({Kind::Random, size, Mode::Sigma, false, 1, 0});
        base.push_back({Kind::Random, size, Mode::Sigma, true, 1, 0});
        base.push_back({Kind::Random, size, Mode::Polled, false, 1, 0});
        base.push_back({Kind::Random, size, Mode::Polled, false, 4, 0});
    }

    std::vector<Row> rows = base;
    if (!quick) {
        for (int pace : {115200, 38400}) {
            for (Row row : base) {
                if (!full && row.size > (64 << 10))
                    continue;
                // At 38400 the default run keeps to the plain and fast 256-byte rows.
                if (!full && pace == 38400 && !(row.mode == Mode::Block256 && row.kind == Kind::Random))
                    continue;
                row.pace = pace;
                rows.push_back(row);
            }
        }
    }

    bool ok = hexWriteRow();
    printHeader();
    for (const Row &row : rows)
        ok = runRow(row) && ok;
    std::printf("\n");
    for (int pace : {0, 115200}) {
        if (quick && pace > 0)
            continue;
        for (Back back : {Back::Read, Back::Verify})
            for (Mode mode : {Mode::Block64, Mode::Block256, Mode::Split512, Mode::Sigma})
                ok = backRow(back, mode, 64 << 10, pace) && ok;
    }
    hexLoadRow();
    std::printf("\n");
    for (bool spread : {false, true})
        ok = sparseHexRow(spread) && ok;
    return ok ? 0 : 1;
}
