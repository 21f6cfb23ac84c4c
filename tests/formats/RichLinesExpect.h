/*
 * Checks a produced explanation against a table of expected rows and reports as many differing
 * lines as it can in one run. plain, bold and segmented build the rows, and expectLines walks rows
 * and produced lines side by side. A row marked segmented has only its text checked there; the
 * test then passes that line to expectSegments for its parts.
 */
#pragma once
// Expected lines of a RichLines explanation: text, colour and weight, compared line by line.

#include "common/QtPrinters.h"
#include "formats/RichLines.h"

#include <gtest/gtest.h>

#include <vector>

struct ExpectedLine
{
    QString text;
    QColor colour = RichColour::Black;
    bool bold = false;
    // A line of several segments is compared by its text here and its segments apart.
    bool segmented = false;
};

inline ExpectedLine plain(const QString &text) { return {text}; }
inline ExpectedLine bold(const QColor &colour, const QString &text) { return {text, colour, true}; }
inline ExpectedLine segmented(const QString &text) { return {text, RichColour::Black, false, true}; }

inline void expectLines(const RichLines &lines, const std::vector<ExpectedLine> &expected)
{
    // Only the lines both sides have are walked, so a missing or extra line cannot index past
    // either end; the counts are compared after the loop.
    const int n = std::min(lines.count(), int(expected.size()));
    for (int i = 0; i < n; ++i) {
        const RichLine &line = lines.at(i);
        const ExpectedLine &e = expected[std::size_t(i)];
        EXPECT_EQ(line.text(), e.text) << "line " << i;
        if (e.segmented)
            continue;
        // first() needs a segment to exist. A failure here returns from the function, so later
        // lines and the count go unchecked.
        ASSERT_EQ(line.segments.size(), 1) << "line " << i << ": " << line.text().toStdString();
        // Colours are compared as "#rrggbb" names, which read well in a failure but leave out
        // alpha.
        EXPECT_EQ(line.segments.first().colour.name(), e.colour.name()) << "line " << i << ": " << e.text.toStdString();
        EXPECT_EQ(line.segments.first().bold, e.bold) << "line " << i << ": " << e.text.toStdString();
    }
    EXPECT_EQ(lines.count(), int(expected.size())) << lines.texts().join(QLatin1Char('\n')).toStdString();
}

// The colour and weight of each segment of a line.
struct ExpectedSegment
{
    QString text;
    QColor colour;
    bool bold;
};

inline void expectSegments(const RichLine &line, const std::vector<ExpectedSegment> &expected)
{
    // The loop indexes both lists by the expected size, so unequal sizes must stop here.
    ASSERT_EQ(line.segments.size(), qsizetype(expected.size())) << line.text().toStdString();
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(line.segments.at(qsizetype(i)).text, expected[i].text) << "segment " << i;
        EXPECT_EQ(line.segments.at(qsizetype(i)).colour.name(), expected[i].colour.name()) << "segment " << i;
        EXPECT_EQ(line.segments.at(qsizetype(i)).bold, expected[i].bold) << "segment " << i;
    }
}
