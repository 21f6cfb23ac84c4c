#pragma once
// The invariant a station keeps after every unit: the unit's record says what the unit's end
// said. Its Status is the unit's verdict (a PASS only where the script said PASS: the record's
// PASS is the script's), for a failed or aborted unit its Error_Message is the reason the
// frame showed, the frame's row shows the verdict, and nothing writes the record's Status or
// reason again once the unit has ended. Call look() after each tick (or any step that may
// have ended units); the findings gather in faults.

#include "engine/BrixScript.h"
#include "engine/PellState.h"
#include "engine/UnitLife.h"

#include <QSqlDatabase>
#include <QSqlQuery>
#include <QStringList>

#include <array>
#include <functional>
#include <map>

namespace shelltest {

class UnitInvariant
{
public:
    // The database as the station's data module holds it now (a claim opens it afresh).
    UnitInvariant(const TBrixScript &engine, std::function<QSqlDatabase()> db)
        : m_engine(engine), m_db(std::move(db))
    {
    }

    void look()
    {
        const UnitLives &units = m_engine.units();
        for (int c = 0; c < UnitLives::Channels; ++c) {
            if (!m_engine.ChannelFrames[size_t(c)] || units.phase(c) != UnitLives::Phase::Ended)
                continue;
            const quint64 serial = units.serial(c);
            if (m_seen[size_t(c)] == serial)
                continue;
            m_seen[size_t(c)] = serial;
            ++ended;
            checkEnd(c);
        }
        for (const auto &[id, kept] : m_records) {
            const Row now = row(id);
            if (now.status != kept.status || now.reason != kept.reason)
                fault(QStringLiteral("record %1 was written again after its unit ended %2: \"%3\" / \"%4\" became "
                                     "\"%5\" / \"%6\"")
                          .arg(id)
                          .arg(kept.verdict, kept.status, kept.reason.left(60), now.status, now.reason.left(60)));
        }
    }

    // The units that ended (and were looked at) so far, and those with a record.
    int ended = 0;
    int recorded = 0;
    std::map<QString, int> verdicts; // how many units ended with each verdict
    QStringList faults;

private:
    struct Row
    {
        QString status, reason, verdict;
    };

    Row row(int id) const
    {
        QSqlQuery q(m_db());
        q.prepare(QStringLiteral("SELECT Status, Error_Message FROM ProgStatus WHERE Id = ?"));
        q.addBindValue(id);
        if (!q.exec() || !q.next())
            return {QStringLiteral("<no record>"), {}, {}};
        return {q.value(0).toString().trimmed(), q.value(1).toString(), {}};
    }

    void checkEnd(int channel)
    {
        const UnitLives &units = m_engine.units();
        const PellState &f = m_engine.frame(channel);
        const QString verdict = QLatin1String(UnitLives::verdictText(units.verdict(channel)));
        ++verdicts[verdict];
        const int rowIndex = f.GetMUXCount() > 0 ? std::max(f.GetCurrentMUXChannel(), 0) : 0;
        const QString shown = f.GetMUXChannelVerdict(rowIndex);
        if (f.lvChannels.count() > rowIndex && shown != verdict && !(shown.isEmpty() && verdict == QLatin1String("PASS")))
            fault(QStringLiteral("channel %1's row shows \"%2\" for a unit that ended %3").arg(channel).arg(shown, verdict));
        const int id = units.record(channel);
        if (id <= 0)
            return;
        ++recorded;
        Row r = row(id);
        r.verdict = verdict;
        const bool failed = verdict != QLatin1String("PASS");
        if (failed && r.status != verdict)
            fault(QStringLiteral("record %1 reads %2 for a unit that ended %3 (\"%4\")")
                      .arg(id)
                      .arg(r.status, verdict, f.GetCurrentErrorMessage().left(80)));
        if (!failed && units.saidPass(channel) && r.status != verdict)
            fault(QStringLiteral("record %1 reads %2 for a unit that passed").arg(id).arg(r.status));
        // The reason as the error line shows it, or as the unit's row does once the error line
        // has moved on (Shutdown reads the programmers afresh).
        const QString firstLine = r.reason.section(QLatin1Char('\n'), 0, 0).trimmed();
        const QString rowMessage = f.lvChannels.rows.value(rowIndex).value(1).trimmed();
        const bool shownSo = f.GetCurrentErrorMessage().startsWith(r.reason.left(200))
                             || (!firstLine.isEmpty() && rowMessage.startsWith(firstLine));
        if (failed && (r.reason.isEmpty() || !shownSo))
            fault(QStringLiteral("record %1's reason \"%2\" is not what channel %3 showed: \"%4\"")
                      .arg(id)
                      .arg(r.reason.left(80))
                      .arg(channel)
                      .arg(f.GetCurrentErrorMessage().left(80)));
        m_records[id] = r;
    }

    void fault(const QString &text)
    {
        if (!faults.contains(text))
            faults << text;
    }

    const TBrixScript &m_engine;
    std::function<QSqlDatabase()> m_db;
    std::array<quint64, UnitLives::Channels> m_seen{};
    std::map<int, Row> m_records;
};

} // namespace shelltest
