// Lines of a MAC address CSV file from a supplier's tool: split into the table's six fields
// and the generation date read in any of its forms. The first bytes make a date-time that
// is written in the ISO forms and in the short form of a US English locale.
//
// Oracles: a line always gives six trimmed, non-null fields, the first ones those between
// its commas; a date text is null, unreadable or a valid date-time; a date-time written in
// each form reads back as itself (two-digit years from 1950 to 2049).

#include "FuzzSupport.h"

#include "records/MacAddressTable.h"

#include <QDateTime>
#include <QLocale>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    Fuzz::Input in(data, size);
    const QDate date(1950 + in.byte() % 100, 1 + in.byte() % 12, 1 + in.byte() % 28);
    const QTime time(in.byte() % 24, in.byte() % 60, in.byte() % 60);
    const QString line = QString::fromUtf8(in.rest());
    const QByteArray detail = line.left(2000).toUtf8();

    const QStringList fields = MacAddressTable::importFields(line);
    FUZZ_CHECK(fields.size() == 6, detail);
    const QStringList parts = line.split(QLatin1Char(','));
    for (int i = 0; i < 6; ++i) {
        FUZZ_CHECK(!fields.at(i).isNull() && fields.at(i) == fields.at(i).trimmed(), detail);
        FUZZ_CHECK(fields.at(i) == (i < parts.size() ? parts.at(i).trimmed() : QString()), detail);
    }

    const QLocale us(QLocale::English, QLocale::UnitedStates);
    for (const QString &field : fields) {
        const QVariant read = MacAddressTable::parseGenerationDate(field, us);
        if (field.isEmpty())
            FUZZ_CHECK(read.metaType().id() == QMetaType::QDateTime && read.isNull(), detail);
        else if (read.isValid())
            FUZZ_CHECK(read.toDateTime().isValid(), field.toUtf8());
    }

    const QDateTime written(date, time);
    const QList<std::pair<QString, QDateTime>> forms = {
        {written.toString(QStringLiteral("yyyy-MM-dd hh:mm:ss")), written},
        {written.toString(Qt::ISODate), written},
        {date.toString(Qt::ISODate), date.startOfDay()},
        {us.toString(written, QLocale::ShortFormat), QDateTime(date, QTime(time.hour(), time.minute()))},
        {us.toString(date, QLocale::ShortFormat), date.startOfDay()},
    };
    for (const auto &[text, expected] : forms) {
        const QVariant read = MacAddressTable::parseGenerationDate(QStringLiteral(" ") + text + QStringLiteral(" "), us);
        FUZZ_CHECK(read.toDateTime() == expected, text.toUtf8() + " -> " + read.toDateTime().toString(Qt::ISODate).toUtf8());
    }
    return 0;
}
