#pragma once
// What a record's Z-Wave rows tell: the chip section (the NVR area before and after
// programming, the calibration results and what changed) and the printing section (the
// label and QR data, the final QR string decoded) of the per-record report, and the short
// Z-Wave text that a passing unit's success message can carry.
//
// The Sigma row is read by column name with every private-key column left out: no private
// key is ever read into a report or a message.

#include <QString>

class ReportRows;
class ReportWriter;
class Tdm;

// The chip section (database version above 13) and the printing section (above 27) of the
// record, each under a guard of its own: a missing table or column, or a value that cannot
// be converted, ends that section where it is and the report goes on.
void WriteZWaveReportSections(ReportWriter &out, int recordId, int databaseVersion);

// One comparison row of the chip section's changes: width code 2 compares one-byte values,
// 4 two-byte values shown swapped, any other code the texts. Writes at most one line and
// never fails.
void AddEntryIfChnaged(ReportWriter &out, const ReportRows &sigma, const QString &label, const QString &before,
                       const QString &after, int width);

// The final calibration results, public key with its DSK and the final QR string of the
// record, up to five lines without a final line end. Empty without a data module; what
// cannot be read is missing from the text.
QString GetSigmaDiagnosticString(Tdm *dm, int recordId);
