#include "engine/UnitLife.h"

#include "engine/BrixScript.h"
#include "engine/RecordOps.h"

#include <algorithm>

const char *UnitLives::verdictText(UnitVerdict verdict)
{
    switch (verdict) {
    case UnitVerdict::Pass: return "PASS";
    case UnitVerdict::Fail: return "FAIL";
    case UnitVerdict::Aborted: return "ABORTED";
    case UnitVerdict::None: break;
    }
    return "";
}

void UnitLives::setPhase(int channel, Phase phase)
{
    m_lives.at(size_t(channel)).phase = phase;
    // The frame offers Abort exactly while its unit is under way.
    if (channel < TBrixScript::MaxChannels && m_engine.ChannelFrames[size_t(channel)])
        m_engine.frame(channel).SetUnitUnderWay(phase == Phase::UnderWay);
}

void UnitLives::begin(int channel, int recordId)
{
    Life &l = m_lives.at(size_t(channel));
    const quint64 serial = l.serial + 1;
    l = Life{};
    l.record = recordId;
    l.serial = serial;
    setPhase(channel, Phase::UnderWay);
}

void UnitLives::cycleStarted(int channel)
{
    if (underWay(channel)) {
        qCInfo(lcScript) << "channel" << channel << "unit still under way at a new cycle: it ends as its script left it";
        endByScript(channel);
    }
    begin(channel, 0);
}

void UnitLives::awaiting(int channel)
{
    const Life &l = m_lives.at(size_t(channel));
    if ((l.phase == Phase::UnderWay && l.record <= 0) || l.phase == Phase::Idle)
        setPhase(channel, Phase::Awaiting);
}

void UnitLives::connected(int channel)
{
    if (phase(channel) == Phase::Awaiting)
        setPhase(channel, Phase::UnderWay);
}

void UnitLives::recordTaken(int channel, int recordId)
{
    Life &l = m_lives.at(size_t(channel));
    if (l.phase == Phase::UnderWay && l.record > 0 && l.record != recordId)
        qCWarning(lcScript) << "channel" << channel << "unit under way on record" << l.record << "takes record"
                            << recordId << "as well: the new one is its record from now on";
    if (l.phase == Phase::UnderWay || l.phase == Phase::Awaiting) {
        l.record = recordId;
        setPhase(channel, Phase::UnderWay);
        return;
    }
    begin(channel, recordId);
}

void UnitLives::nextPosition(int channel)
{
    if (underWay(channel))
        endByScript(channel);
    begin(channel, 0);
}

void UnitLives::follow(int channel, int lead)
{
    switch (phase(lead)) {
    case Phase::Awaiting: awaiting(channel); break;
    case Phase::UnderWay: connected(channel); break;
    case Phase::Ended:
        if (endedBy(lead) == EndedBy::Script)
            endByScript(channel);
        break;
    case Phase::Idle: break;
    }
}

bool UnitLives::end(int channel, UnitVerdict verdict, EndedBy by)
{
    Life &l = m_lives.at(size_t(channel));
    if (!failureEndsUnit(channel))
        return false;
    l.verdict = verdict;
    l.by = by;
    setPhase(channel, Phase::Ended);
    // What the database keeps of the unit beside its record ends with it. A failure, an abort
    // or the close writes its verdict into the record next, and that write ends it there.
    if (l.record > 0 && (verdict == UnitVerdict::Pass || by == EndedBy::Script))
        m_engine.records().EndUnitOnFile(channel);
    // Said once the database has it: a station killed before has the unit ended ABORTED.
    qCInfo(lcScript).noquote() << "channel" << channel << "unit ended" << verdictText(verdict)
                     << (l.record > 0 ? QStringLiteral("on record %1").arg(l.record) : QStringLiteral("without a record"));
    if (verdict == UnitVerdict::Pass) {
        if (l.passSaid)
            count(channel, true);
    } else if (m_engine.ChannelFrames[size_t(channel)] && m_engine.frame(channel).GetCommsErrorStatus() == 0) {
        // A unit that the programmer line failed does not count against the batch.
        count(channel, false);
    }
    return true;
}

bool UnitLives::endByScript(int channel)
{
    if (!underWay(channel))
        return false;
    UnitVerdict verdict = UnitVerdict::Pass;
    const bool saidFail = m_lives.at(size_t(channel)).failSaid;
    if (m_engine.ChannelFrames[size_t(channel)]) {
        PellState &f = m_engine.frame(channel);
        const int row = f.GetMUXCount() > 0 ? std::max(f.GetCurrentMUXChannel(), 0) : 0;
        const QString shown = f.GetMUXChannelVerdict(row);
        const bool failShown = shown == QLatin1String("FAIL") || shown == QLatin1String("ABORTED");
        if (failShown || f.GetSystemErrorStatus() > 0 || saidFail)
            verdict = UnitVerdict::Fail;
        // The script's own last word was FAIL: the row says so, as the record does, with the
        // reason the record holds or else the frame's.
        if (saidFail && !failShown) {
            QString reason = scriptFailText(f);
            m_engine.records().CloseFailedUnit(channel, reason, &reason);
            f.SetMUXChannelStatus(row, 1, QStringLiteral("FAIL"), reason, f.GetId(), true);
        }
    } else if (saidFail) {
        verdict = UnitVerdict::Fail;
    }
    return end(channel, verdict, EndedBy::Script);
}

void UnitLives::stop(int channel)
{
    Life &l = m_lives.at(size_t(channel));
    // An ended unit keeps its verdict until the next one begins.
    if (l.phase == Phase::Ended)
        return;
    const quint64 serial = l.serial;
    l = Life{};
    l.serial = serial;
    setPhase(channel, Phase::Idle);
}

QString UnitLives::scriptFailText(const PellState &f)
{
    return f.GetCurrentErrorMessage().isEmpty() ? QStringLiteral("Failed at :- ") + f.GetCurrentStatusCaption()
                                                : f.GetCurrentErrorMessage();
}

void UnitLives::failSaid(int channel)
{
    Life &l = m_lives.at(size_t(channel));
    if (l.phase != Phase::UnderWay)
        return;
    l.failSaid = true;
    l.passSaid = false;
}

void UnitLives::passSaid(int channel)
{
    Life &l = m_lives.at(size_t(channel));
    switch (l.phase) {
    case Phase::UnderWay:
        l.passSaid = true;
        l.failSaid = false;
        break;
    case Phase::Ended:
        // Said after the unit was handed back: it counts now, once.
        if (l.verdict == UnitVerdict::Pass)
            count(channel, true);
        break;
    case Phase::Idle:
    case Phase::Awaiting:
        // No unit to hold it: counted as the script says it.
        if (OnCount)
            OnCount(channel, true);
        break;
    }
}

void UnitLives::count(int channel, bool passed)
{
    Life &l = m_lives.at(size_t(channel));
    if (l.counted)
        return;
    l.counted = true;
    if (OnCount)
        OnCount(channel, passed);
}
