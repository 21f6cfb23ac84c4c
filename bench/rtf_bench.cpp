// RTF reading and writing speed: a long formatted report, a picture-heavy file (the
// picture data is skipped), and the worst the reader lets through (its limit of
// paragraphs and runs, each run formatted differently from its neighbour).
//
//   build/rtf_bench [paragraphs]

#include "platform/RtfReader.h"
#include "platform/RtfWriter.h"

#include <QGuiApplication>
#include <QTextDocument>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>

namespace {

// Wall time of a single call, with no warm-up or averaging. The work returns nothing, so callers
// store its result through captured references.
double millisecondsFor(const std::function<void()> &work)
{
    const auto start = std::chrono::steady_clock::now();
    work();
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

// The write is timed on the document the read has just filled, so the read must come first.
void measure(const char *name, const QByteArray &rtf)
{
    QTextDocument doc;
    RtfReader::Result result;
    const double readMs = millisecondsFor([&] { result = RtfReader::read(rtf, doc); });
    QByteArray written;
    const double writeMs = millisecondsFor([&] { written = RtfWriter::write(doc); });
    // Bytes / 1048.576 / ms equals MiB per second: 2097152 bytes read in 100 ms give 2000 / 100 =
    // 20.
    std::printf("%-34s %9.1f KB  read %8.1f ms (%7.1f MB/s)  %7d paragraphs  write %8.1f ms  %s\n", name,
                rtf.size() / 1024.0, readMs, rtf.size() / 1048.576 / readMs, doc.blockCount(), writeMs,
                result.ok() ? "ok" : qPrintable(result.error));
}

} // namespace

int main(int argc, char **argv)
{
    // Must precede the QGuiApplication, which picks its platform plugin when constructed; a value
    // already set is kept.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    const int paragraphs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 20000;
    // The outer group stays open here; each measure() call appends the closing brace.
    const QByteArray head = "{\\rtf1\\ansi\\ansicpg1252\\deff0{\\fonttbl{\\f0 Courier New;}{\\f1 Arial;}}"
                            "{\\colortbl ;\\red255\\green0\\blue0;}\r\n";

    QByteArray report = head;
    for (int i = 0; i < paragraphs; ++i)
        report += "\\pard\\f0\\fs20 {\\b Serial Number}\\tab 1234" + QByteArray::number(i)
                  + " {\\cf1 Caf\\'e9 \\u8364?}\\par\r\n";
    measure("formatted report", report + '}');

    QByteArray pictures = head;
    // Picture data is hex, two digits a byte, so 4 MiB of digits stand for 2 MiB.
    for (int i = 0; i < 8; ++i)
        pictures += "{\\pict\\pngblip " + QByteArray(4 * 1024 * 1024, 'a') + "}\\par Figure\\par\r\n";
    measure("8 pictures of 2 MB", pictures + '}');

    const qsizetype limit = RtfReader::Limits().maxRuns;
    QByteArray worst = head;
    // Each pass adds two runs, bold x and plain y, hence half the limit: a limit of 1000 takes 500
    // passes.
    for (qsizetype i = 0; i < limit / 2; ++i)
        worst += "{\\b x}y";
    measure("runs up to the reader's limit", worst + '}');
    return 0;
}
