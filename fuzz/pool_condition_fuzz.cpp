// The further condition a script gives for the pool row it takes: "column op value" terms
// joined by AND. With bit 0 of the first byte the text is built from the grammar's pieces
// (and the pieces of an attack), else it is the raw rest of the input.
//
// Oracles: a refusal says why; an accepted condition has at least one term, each with a
// plain identifier, a known comparison and a non-empty value free of quotes, backslashes
// and semicolons; written out again with single blanks it reads back as the same terms.

#include "FuzzSupport.h"

#include "records/RecordPool.h"

#include <QRegularExpression>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    Fuzz::Input in(data, size);
    const std::uint8_t mode = in.byte();
    const QString text = (mode & 1) ? Fuzz::fromPieces(in.rest(), {QLatin1String("SKU"), QLatin1String("MAC_Address"),
                                                                    QLatin1String(" = "), QLatin1String("<>"),
                                                                    QLatin1String(">="), QLatin1String("<"),
                                                                    QLatin1String(" AND "), QLatin1String(" and"),
                                                                    QLatin1String("Big"), QLatin1String("1"),
                                                                    QLatin1String(" "), QLatin1String("'"),
                                                                    QLatin1String(";"), QLatin1String("--"),
                                                                    QLatin1String("\t"), QLatin1String("OR")})
                                    : QString::fromUtf8(in.rest());
    const QByteArray detail = text.left(2000).toUtf8();

    QList<PoolCondition> conditions;
    QString reason;
    if (!RecordPool::parseConditions(text, conditions, reason)) {
        FUZZ_CHECK(!reason.isEmpty(), detail);
        return 0;
    }
    FUZZ_CHECK(!conditions.isEmpty(), detail);
    static const QRegularExpression identifier(QStringLiteral("^[A-Za-z_][A-Za-z0-9_]*$"));
    static const QStringList ops{QStringLiteral("="), QStringLiteral("<>"), QStringLiteral("<"),
                                 QStringLiteral(">"), QStringLiteral("<="), QStringLiteral(">=")};
    QStringList written;
    for (const PoolCondition &c : conditions) {
        FUZZ_CHECK(identifier.match(c.column).hasMatch(), detail);
        FUZZ_CHECK(ops.contains(c.op), detail);
        const QString value = c.value.toString();
        FUZZ_CHECK(!value.isEmpty(), detail);
        for (const QChar ch : value)
            FUZZ_CHECK(!QStringLiteral("'\";\\`").contains(ch), detail);
        written << c.column + QLatin1Char(' ') + c.op + QLatin1Char(' ') + value;
    }
    QList<PoolCondition> again;
    FUZZ_CHECK(RecordPool::parseConditions(written.join(QStringLiteral(" AND ")), again, reason), detail);
    FUZZ_CHECK(again.size() == conditions.size(), detail);
    for (qsizetype i = 0; i < again.size() && i < conditions.size(); ++i)
        FUZZ_CHECK(again.at(i).column == conditions.at(i).column && again.at(i).op == conditions.at(i).op
                       && again.at(i).value == conditions.at(i).value,
                   detail);
    return 0;
}
