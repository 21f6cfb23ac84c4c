// NVR parameter files (.NEF) as another tool writes them or a hand edits them, expanded by
// a write command into the script lines that write each imported parameter. Bit 0 of the
// first byte builds the file from the words such files are made of, so that the fuzzer
// reaches the sections at all; otherwise the bytes are the file.
//
// Oracles: the command succeeds with no message or fails with one of its two file errors;
// what it inserts is pairs of a label line and a write line, no more pairs than the file
// has sections; a write line names a location that is not negative and carries no
// character that would make it read a record field or draw a serial number.

#include "FuzzSupport.h"

#include "common/SimulatedBus.h"
#include "common/TestEngine.h"
#include "engine/PellState.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>

#include <array>

namespace {

// The pieces of a parameter file.
QByteArray fromPieces(const QByteArray &bytes)
{
    return Fuzz::fromPieces(
               bytes, {QLatin1String("[NVR Param "), QLatin1String("0"), QLatin1String("1"), QLatin1String("13"),
                       QLatin1String("]"), QLatin1String("\n"), QLatin1String("\r\n"), QLatin1String("Import=1"),
                       QLatin1String("Import=0"), QLatin1String("Name="), QLatin1String("Type="), QLatin1String("BYTE"),
                       QLatin1String("WORD"), QLatin1String("DWORD"), QLatin1String("STRING"),
                       QLatin1String("HEXSTRING"), QLatin1String("Location="), QLatin1String("Value="),
                       QLatin1String("0x1234"), QLatin1String("-1"), QLatin1String("@"), QLatin1String("#"),
                       QLatin1String("|"), QLatin1String("[NVR]"), QLatin1String("Count="), QLatin1String("far"),
                       QLatin1String(" "), QLatin1String("nvr param ")})
        .toLatin1();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    Fuzz::Input in(data, size);
    const std::uint8_t mode = in.byte();
    const QByteArray content = (mode & 1) ? fromPieces(in.rest()) : in.rest();

    const QString scripts = Fuzz::scratchFolder() + QStringLiteral("/nvr");
    QDir(scripts).removeRecursively();
    QDir().mkpath(scripts);
    QFile file(scripts + QStringLiteral("/edge.nef"));
    FUZZ_CHECK(file.open(QIODevice::WriteOnly) && file.write(content) == content.size(), content);
    file.close();

    SimulatedBus bus;
    TestEngine engine;
    std::array<PellState, 1> frames;
    bus.attachChannels(engine, frames);
    engine.ScriptPath = scripts;
    frames[0].SetScriptName(scripts + QStringLiteral("/unit.txt"));

    const QString line = QStringLiteral("NMBFLASHWRITE 0 0 NVR_FILE #edge.nef#");
    engine.ScriptLines[0] = {line};
    engine.CurrentLine[0] = 0;
    QString message;
    bool wait = false;
    const bool ok = engine.ProcessLine(0, line, message, wait);
    const QByteArray detail = content.left(4000) + " -> " + message.toUtf8();

    if (ok)
        FUZZ_CHECK(message.isEmpty(), detail);
    else
        FUZZ_CHECK(message == QLatin1String("Invalid Location in NVR File")
                       || message == QLatin1String("Invalid Parameter in NVR File"),
                   detail);

    const QStringList inserted = engine.ScriptLines[0].mid(1);
    FUZZ_CHECK(engine.ScriptLines[0].value(0) == line && inserted.size() % 2 == 0, detail);
    FUZZ_CHECK(inserted.size() / 2 <= content.count('['), detail);
    static const QRegularExpression write(QStringLiteral("^NMBFLASHWRITE (\\d+) -?\\d+ [^|@#]* NoVerify [^|@#]*\\|[^|@#]*\\|\\| Error writing $"));
    for (qsizetype i = 0; i + 1 < inserted.size(); i += 2) {
        const QString &label = inserted.at(i);
        const QString &writeLine = inserted.at(i + 1);
        FUZZ_CHECK(label.startsWith(QLatin1String("label #Now writing ")) && label.count(QLatin1Char('#')) == 1,
                   detail + " | " + label.toUtf8());
        FUZZ_CHECK(write.match(writeLine).hasMatch(), detail + " | " + writeLine.toUtf8());
        // The parameter's name is the one its label announces.
        FUZZ_CHECK(writeLine.section(QLatin1Char('|'), 1, 1) == label.mid(19), detail + " | " + writeLine.toUtf8());
    }
    return 0;
}
