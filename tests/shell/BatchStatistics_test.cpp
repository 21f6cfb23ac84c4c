// Batch statistics: derived values, the edits, and the summary report's text and file.

#include "MainLoopRig.h"
#include "shell/BatchStatistics.h"

using shelltest::Key;
using shelltest::LoopRig;

namespace {

// Checks batch counting from the counters to the printed summary. CalcBatchStats turns counters
// into what the panel shows, the loop's edits change size and id and pass the id on to the
// channels, and batchReportText and batchReportPath give the text and the place of the report that
// BatchStatsReport writes. The calculations are tested on plain values; the edits and the written
// file need a LoopRig, whose configuration keys decide whether batches are counted at all.
TEST(BatchStats, DerivedValues)
{
    struct Case
    {
        // Given as size, passed, failed and id. The yield is passed out of tested, not out of the
        // size: {10, 6, 3} has 9 tested, and 6 / 9 is 66.7 %.
        BatchCounters counters;
        bool startAuto;
        const char *yield;
        bool open, reset, report;
    };
    // A batch is complete when passed + failed reaches the size: 7 + 3 = 10 closes it, and a size
    // of 0 is complete from the start. With nothing tested the yield is empty, as there is nothing
    // to divide by. Reset is refused when nothing was tested or startAuto is false; the report is
    // refused only in the row without an id.
    const Case cases[] = {
        {{10, 6, 3, "B1"}, true, "66.7 %", true, true, true},
        {{10, 7, 3, "B1"}, true, "70.0 %", false, true, true},
        {{10, 0, 0, ""}, true, "", true, false, false},
        {{10, 2, 0, "B1"}, false, "100.0 %", true, false, true},
        {{0, 0, 0, "B1"}, true, "", false, false, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.yield);
        const BatchView v = CalcBatchStats(c.counters, c.startAuto);
        EXPECT_EQ(v.yield, QString::fromLatin1(c.yield));
        EXPECT_EQ(v.open, c.open);
        EXPECT_EQ(v.resetEnabled, c.reset);
        EXPECT_EQ(v.reportEnabled, c.report);
        // The edits follow startAuto alone, so they stay enabled in a completed batch.
        EXPECT_EQ(v.editsEnabled, c.startAuto);
        EXPECT_EQ(v.totalTested, QString::number(c.counters.passed + c.counters.failed));
        EXPECT_EQ(v.caption, c.open ? QStringLiteral("Batch Programming:")
                                    : QStringLiteral("Batch Programming: The programming batch/job is now complete"));
        EXPECT_EQ(v.captionColor, c.open ? QColor(Qt::black) : QColor(Qt::red));
    }
}

TEST(BatchStats, SizeEditKeepsTheOldSizeForText)
{
    LoopRig r({{"General", "Batch Counting", "1"}});
    r.loop->edBatchSizeChange(QStringLiteral("25"), QStringLiteral("JOB-1"));
    EXPECT_EQ(r.station->BatchSize, 25);
    // Size and id arrive in one call but are judged apart: text that is no number leaves the size
    // at 25, while the new id is still taken.
    r.loop->edBatchSizeChange(QStringLiteral("abc"), QStringLiteral("JOB-2"));
    EXPECT_EQ(r.station->BatchSize, 25);
    EXPECT_EQ(r.station->BatchId, QStringLiteral("JOB-2"));
}

TEST(BatchStats, EveryChannelCarriesTheOpenBatchIdIntoItsRecords)
{
    LoopRig counting({{"General", "Batch Counting", "1"}});
    counting.loop->edBatchSizeChange(QStringLiteral("25"), QStringLiteral("JOB-1"));
    for (int i = 0; i < LoopRig::Channels; ++i)
        EXPECT_EQ(counting.frame(i).Batch_Id, QStringLiteral("JOB-1")) << i;
    counting.loop->SetBatchID(QStringLiteral("JOB-2"));
    EXPECT_EQ(counting.frame(3).Batch_Id, QStringLiteral("JOB-2"));
    // A configuration load keeps it: the id comes from Corvane.INI as the batch goes on.
    counting.loop->SaveBatch();
    // The message comes up inside ReadData, so its answer has to be queued before the call.
    // ReadData still returns true without the database.
    counting.prompts.answerMessage(mrOk, QStringLiteral("Unable to open database connection"));
    ASSERT_TRUE(counting.station->ReadData());
    EXPECT_EQ(counting.frame(0).Batch_Id, QStringLiteral("JOB-2"));

    LoopRig notCounting;
    notCounting.loop->SetBatchID(QStringLiteral("JOB-3"));
    EXPECT_TRUE(notCounting.frame(0).Batch_Id.isEmpty()) << "no batch without batch counting";
}

TEST(BatchStats, ReportTextAndFile)
{
    BatchReportHeader h;
    h.title = QStringLiteral("Vantora Corvane");
    h.version = QStringLiteral("1.2.3");
    h.created = QDateTime(QDate(2026, 12, 13), QTime(10, 0));
    h.batchId = QStringLiteral("O'Brien");
    h.sizeText = QStringLiteral("10");
    h.passedText = QStringLiteral("6");
    h.failedText = QStringLiteral("3");
    h.totalTested = 9;
    // The fields stand in the order the report prints them, from the database id to the time of
    // the update.
    BatchRecord rec{"57", "2", "PASS", "t.VSF", "A", "B", "sys", "err", "2026-12-13"};
    const QByteArray text = batchReportText(h, {rec});
    // The creation time is checked only up to its label; the rest of the layout, with its tabs and
    // CRLF line ends, is compared exactly.
    EXPECT_TRUE(text.startsWith("Vantora\r\nVantora Corvane - 1.2.3\r\n\r\nCreated:\t\t"));
    EXPECT_TRUE(text.contains("\r\n\r\nBatch Information:\r\nBatch Id:\t\tO'Brien\r\nBatch Size:\t\t10\r\n"
                              "Total Tested:\t\t9\r\nPassed:\t\t\t6\r\nFailed:\t\t\t3\r\n\r\nProgramming Information:\r\n"
                              "Database Id:\t\t57\r\nBrix:\t\t\t2\r\nStatus:\t\t\tPASS\r\nScript Name:\t\tt.VSF\r\n"
                              "AutoProgram1:\t\tA\r\nAutoProgram2:\t\tB\r\nSystem Mess.:\t\tsys\r\nError Mess.:\t\terr\r\n"
                              "Updated:\t\t2026-12-13\r\n\r\n"))
        << text.toStdString();
    // The names and messages as they were read: Windows-1252 where it has their letters,
    // else UTF-8 with its mark.
    BatchRecord letters = rec;
    // Apart from the last letter, these characters lie in 0x80 to 0x9F, where Latin-1 has only
    // control codes, so a plain Latin-1 conversion would fail here.
    letters.errorMessage = QStringLiteral("\u20AC \u0161\u017D \u201Cq\u201D \u2013 \u00E9");
    EXPECT_TRUE(batchReportText(h, {letters}).contains("Error Mess.:\t\t\x80 \x9A\x8E \x93q\x94 \x96 \xE9\r\n"));
    // U+010D has no place in Windows-1252. One such letter switches the whole report, so the error
    // message that fitted before is now expected in UTF-8 too.
    letters.brix = QStringLiteral("Stanowisko \u010D1");
    const QByteArray utf8 = batchReportText(h, {letters});
    EXPECT_TRUE(utf8.startsWith("\xEF\xBB\xBFVantora\r\n")) << utf8.toStdString();
    EXPECT_TRUE(utf8.contains("Brix:\t\t\t" + letters.brix.toUtf8() + "\r\n"));
    EXPECT_TRUE(utf8.contains("Error Mess.:\t\t" + letters.errorMessage.toUtf8() + "\r\n"));
    // The date goes into the name as month, day and two-digit year: 13 December 2026 becomes
    // 121326.
    EXPECT_EQ(batchReportPath(QStringLiteral("/d/"), QStringLiteral("B1"), QDate(2026, 12, 13)),
              QStringLiteral("/d/BatchSummary_B1_121326"));

    // Without records (no database) the file still holds the header; a second report the
    // same day replaces the first; an id that is no plain file name writes nothing.
    LoopRig r;
    QString shown;
    // The hook records the path it is handed, which must be the same one BatchStatsReport returns.
    r.loop->showTextFile = [&shown](const QString &path) { shown = path; };
    r.loop->SetBatchID(QStringLiteral("B1"));
    const QString path = r.loop->BatchStatsReport();
    EXPECT_EQ(shown, path);
    EXPECT_EQ(path, batchReportPath(r.station->DataFolder, QStringLiteral("B1"), r.now.date()));
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray first = f.readAll();
    // Closed here because the same QFile is opened again after the second report, and opening an
    // open QFile fails.
    f.close();
    EXPECT_TRUE(first.endsWith("Programming Information:\r\n"));
    r.loop->BatchStatsReport();
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    // A report appended to the first would make the file longer and fail here.
    EXPECT_EQ(f.readAll(), first);
    // This id would lead out of the data folder; the empty path tells the caller that there is no
    // report.
    r.loop->SetBatchID(QStringLiteral("../x"));
    EXPECT_TRUE(r.loop->BatchStatsReport().isEmpty());
}

} // namespace
