#pragma once
// The MAC address stock (table MACAddress) as the supervisor fills and empties it: the
// CSV import and Delete All. The window that shows the table is TfrmMACAddress
// (dialogs/MACAddress.h); hand-out and give-back are RecordPool's.

#include <QDateTime>
#include <QLocale>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <functional>

class Tdm;

class MacAddressTable
{
public:
    explicit MacAddressTable(Tdm &dm) : m_dm(dm) {}

    // The six fields of one import line (MAC_Address, Label, Pass, Product_ID,
    // Generation_date, SKU), trimmed; missing ones are empty.
    static QStringList importFields(const QString &line);
    // A Generation_date text as stored: ISO 8601 (date, date and time, with "T" or a
    // blank), then the locale's short date and time, then its short date. Empty text
    // gives null; a text that is none of these gives an invalid variant.
    static QVariant parseGenerationDate(const QString &text, const QLocale &locale = QLocale());

    // Imports the lines of a CSV file. The first line is a header when it holds "MAC
    // Address"; blank lines and lines without an address are skipped. The first line that
    // cannot be stored stops the import: the rows before it stay, error names the line.
    // inserted receives the number of rows stored.
    bool importFile(const QString &fileName, QString &error, int *inserted = nullptr);
    bool importLines(const QStringList &lines, QString &error, int *inserted = nullptr);

    // Deletes every row.
    bool deleteAll(QString &error);

    // The Update_date of imported rows; tests fix it. Rows of one import get strictly
    // increasing times so that they are handed out in the file's order.
    std::function<QDateTime()> Clock = [] { return QDateTime::currentDateTime(); };

private:
    Tdm &m_dm;
};
