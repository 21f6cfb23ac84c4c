// A station process for the tests of the incremental stores: the units of its channels
// take values of one source through the station's own script commands and failure path,
// and each unit's value is printed on a line of its own.
//   corvane-test-draw SOURCE UNITS [options]
//     --database CONNECTION  the station's production database: each unit makes its record
//                            with GETUNIQUEID, so that the record ids are the database's own
//     --first-id N           without a database: the units' record ids N, N + 1, ...
//     --channels K           K channels whose units overlap: every channel takes its value
//                            before any of them ends its unit (default 1)
//     --fail-every F         every F-th unit fails (default 5; 0: none)
//     --database-store       the sources are the database's Repository, not the registry
//     --station TEXT         the station's identity in the store (default: its own), and its
//                            channels' names ("TEXT 1", ...; default "Bay 1", ...)
//     --names TEXT           the channels' names only ("TEXT 1", ...)
//     --sweep                with a database, each unit first closes the records its channel
//                            left open (FLUSHDB #STATUS#WAITING), as the demo scripts do
//     --status TEXT          with a database, each unit writes its record's status right
//                            after its take (SETDB @Status=TEXT), as remote-application
//                            connections do
//     --define ON_SUCCESS    defines SOURCE in the store at 1000, step 1, advancing on success
//                            (1) or at every take (0), and ends (UNITS is not read)
//     --saves N              saves the repository dialog's list N times instead of drawing (the
//                            source's description changed each time, --work pauses between),
//                            as a supervisor does while the stations draw
//     --hold                 after the first round of takes, print "held" and the values
//                            taken, and wait for a line on standard input (then the units
//                            end) or to be killed (a station killed between take and pass)
//     --freeze WHERE         with a database, a run that stops (SIGSTOP) holding the guard of a
//                            status sweep (sweep) or of a record's opening (opening), as a
//                            station stopped there does; an opening first leaves a WAITING
//                            record of its first channel's name that no live run holds, so that
//                            a sweep of that name has a record to look at. It prints "frozen"
//                            before it stops; continued, it lets go and ends
//     --work MS              before each take and each end of a unit, the unit's other work:
//                            a pause of up to MS ms, so that the stations' turns at the store
//                            fall at any moment of each other's (default 0)
//     --check-view           before each take and each end, look at the registry store as they do
//                            (read when the take starts, then again under the store's lock)
//                            and compare it with what the file holds; a difference prints
//                            "error: stale view" and ends the program
// With a database the process starts as a station does: it gives back its holds of units
// that can no longer end, marks its channel names (a name another live station uses is
// logged), and each channel sweeps its open records (FLUSHDB #Status#WAITING).
// A unit takes with GETSERIALNUMBER SOURCE @ProgStatus.Barcode1 (with a database); a passing
// unit then runs SETDB @Status=PASS and INCREMENTREPOSITORY #SOURCE, a failing one the
// channel's failure path. Values of failed units are printed with a leading '-'. A line
// that fails prints "error: " and its message and ends the program.

#include "common/TestEngine.h"
#include "engine/FailurePath.h"
#include "engine/PellState.h"
#include "engine/RecordOps.h"
#include "jobs/IncrementalSources.h"
#include "jobs/IncrementalStores.h"
#include "jobs/Jobs.h"
#include "platform/ComPort.h"
#include "platform/Registry.h"
#include "records/DModule.h"
#include "records/RecordStore.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDateTime>
#include <QFile>
#include <QRandomGenerator>
#include <QSettings>
#include <QTemporaryDir>
#include <QThread>

#include <array>
#include <csignal>
#include <cstdio>
#include <iostream>
#include <string>

namespace {

struct Station
{
    TestEngine engine;
    std::array<PellState, TBrixScript::MaxChannels> frames;
    Tdm dm;
    bool database = false;
    QString source;
    int nextId = 1;

    // Runs a line as the channel's ticks do: a line that waits (for the registry store's lock
    // another station holds) runs again a moment later.
    bool run(int ch, const QString &line)
    {
        QString message;
        bool wait = false;
        bool ok = engine.ProcessLine(ch, line, message, wait);
        while (ok && wait) {
            QThread::msleep(5);
            wait = false;
            ok = engine.ProcessLine(ch, line, message, wait);
        }
        if (ok)
            return true;
        std::printf("error: %s: %s\n", qPrintable(line), qPrintable(message));
        std::fflush(stdout);
        return false;
    }

    bool draw(int ch, bool update, bool atEnd, QString &value, QString &message)
    {
        IncrementalSources &sources = Jobs::of(engine).sources;
        QString description;
        bool ok = sources.GetIncrementalData(ch, update, atEnd, source, description, value, message);
        while (!ok && sources.waitingForStore(ch)) {
            QThread::msleep(5);
            ok = sources.GetIncrementalData(ch, update, atEnd, source, description, value, message);
        }
        return ok;
    }

    // Give-backs that met the registry store's lock held elsewhere, made before the next unit
    // and before the process ends.
    void settle()
    {
        IncrementalSources &sources = Jobs::of(engine).sources;
        for (int i = 0; i < 24000 && sources.hasPending(); ++i) {
            QThread::msleep(5);
            sources.settlePending();
        }
    }

    // The unit's record and its value.
    bool take(int ch, QString &value)
    {
        PellState &f = frames[size_t(ch)];
        f.FailDisconnected = false;
        if (database) {
            if (!run(ch, QStringLiteral("GETUNIQUEID")) || !run(ch, QStringLiteral("GETSERIALNUMBER ") + source
                                                                          + QStringLiteral(" @ProgStatus.Barcode1")))
                return false;
            QList<QSqlRecord> rows;
            QString error;
            if (RecordSql(dm).select(QStringLiteral("SELECT Barcode1 FROM ProgStatus WHERE Id = ?"), {f.GetId()}, rows,
                                     error)
                && !rows.isEmpty()) {
                value = rows.first().value(0).toString();
                return true;
            }
            std::printf("error: %s\n", qPrintable(error));
            return false;
        }
        f.SetId(nextId++);
        QString message;
        if (draw(ch, true, false, value, message))
            return true;
        std::printf("error: %s\n", qPrintable(message));
        return false;
    }

    bool end(int ch, bool fails)
    {
        if (fails) {
            // Without a database the failure path has no record to close; the unit's value
            // goes back all the same.
            if (database)
                engine.failure().FailDisconnect(ch, false);
            else
                Jobs::of(engine).sources.releaseReservations(ch);
            settle();
            return true;
        }
        if (database)
            return run(ch, QStringLiteral("SETDB @Status=PASS"))
                   && run(ch, QStringLiteral("INCREMENTREPOSITORY #") + source);
        QString value, message;
        draw(ch, true, true, value, message);
        return true;
    }
};

// The registry store as this process sees it, read as a take reads it, against the file
// read afresh under a name of its own (QSettings keeps what it read per file name).
bool viewIsCurrent(const QString &freshName)
{
    RegIniFile view(IncrementalRegistryKey);
    RegistryStoreLock lock;
    QString error;
    if (!lock.lock(error))
        return false;
    view.refresh();
    QSettings fresh(freshName, QSettings::IniFormat);
    const QStringList keys = fresh.allKeys();
    QSettings seen(Registry::fileName(Registry::Hive::CurrentUser), QSettings::IniFormat);
    if (seen.allKeys() != keys) {
        std::printf("error: stale view: %d keys seen, %d stored\n", int(seen.allKeys().size()), int(keys.size()));
        return false;
    }
    for (const QString &key : keys) {
        if (seen.value(key) != fresh.value(key)) {
            std::printf("error: stale view: %s is %s, stored %s\n", qPrintable(key),
                        qPrintable(seen.value(key).toString()), qPrintable(fresh.value(key).toString()));
            return false;
        }
    }
    return true;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    const QCommandLineOption databaseOption(QStringLiteral("database"), QString(), QStringLiteral("connection"));
    const QCommandLineOption firstIdOption(QStringLiteral("first-id"), QString(), QStringLiteral("n"), QStringLiteral("1"));
    const QCommandLineOption channelsOption(QStringLiteral("channels"), QString(), QStringLiteral("k"), QStringLiteral("1"));
    const QCommandLineOption failOption(QStringLiteral("fail-every"), QString(), QStringLiteral("f"), QStringLiteral("5"));
    const QCommandLineOption stationOption(QStringLiteral("station"), QString(), QStringLiteral("text"));
    const QCommandLineOption databaseStoreOption(QStringLiteral("database-store"));
    const QCommandLineOption defineOption(QStringLiteral("define"), QString(), QStringLiteral("on-success"));
    const QCommandLineOption savesOption(QStringLiteral("saves"), QString(), QStringLiteral("n"));
    const QCommandLineOption holdOption(QStringLiteral("hold"));
    const QCommandLineOption checkViewOption(QStringLiteral("check-view"));
    const QCommandLineOption workOption(QStringLiteral("work"), QString(), QStringLiteral("ms"), QStringLiteral("0"));
    const QCommandLineOption namesOption(QStringLiteral("names"), QString(), QStringLiteral("text"));
    const QCommandLineOption sweepOption(QStringLiteral("sweep"));
    const QCommandLineOption statusOption(QStringLiteral("status"), QString(), QStringLiteral("text"));
    const QCommandLineOption freezeOption(QStringLiteral("freeze"), QString(), QStringLiteral("where"));
    parser.addOptions({databaseOption, firstIdOption, channelsOption, failOption, stationOption, databaseStoreOption,
                       defineOption, savesOption, holdOption, checkViewOption, workOption, namesOption, sweepOption,
                       statusOption, freezeOption});
    parser.process(app);
    const QStringList args = parser.positionalArguments();
    if (args.size() < 2)
        return 2;
    const int units = args.at(1).toInt();
    const int channels = qBound(1, parser.value(channelsOption).toInt(), int(TBrixScript::MaxChannels));
    const int failEvery = parser.value(failOption).toInt();
    const int workUs = parser.value(workOption).toInt() * 1000;
    auto work = [workUs] {
        if (workUs > 0)
            QThread::usleep(QRandomGenerator::global()->bounded(workUs + 1));
    };

    // No programmer: the failure path's status request fails at once.
    PortNames::setMap({{QStringLiteral("COM1"), QStringLiteral("/nonexistent/corvane-test-draw")}});
    Station s;
    s.source = args.at(0);
    s.nextId = parser.value(firstIdOption).toInt();
    s.engine.iNumBrix = channels;
    QString names = parser.value(namesOption);
    if (names.isEmpty())
        names = parser.value(stationOption).isEmpty() ? QStringLiteral("Bay") : parser.value(stationOption);
    for (int ch = 0; ch < channels; ++ch) {
        s.frames[size_t(ch)].SetMachineName(QStringLiteral("%1 %2").arg(names).arg(ch + 1));
        s.engine.ChannelFrames[size_t(ch)] = &s.frames[size_t(ch)];
    }
    s.engine.IncrementalFromRegistry = !parser.isSet(databaseStoreOption);
    if (parser.isSet(databaseOption)) {
        s.dm.SetConnectionString(parser.value(databaseOption));
        QString error;
        if (!s.dm.Open(&error)) {
            std::printf("error: %s\n", qPrintable(error));
            return 1;
        }
        s.engine.records().AttachDataModule(&s.dm);
        s.database = true;
    }

    if (parser.isSet(stationOption))
        Jobs::of(s.engine).sources.setStation(parser.value(stationOption));
    if (parser.isSet(defineOption)) {
        const bool onSuccess = parser.value(defineOption) == QLatin1String("1");
        if (s.engine.IncrementalFromRegistry) {
            RegIniFile store(IncrementalRegistryKey);
            store.WriteInteger(QStringLiteral("Incrementals"), QStringLiteral("Count"), s.source.mid(3).toInt());
            for (const auto &[name, value] : std::vector<std::pair<const char *, const char *>>{
                     {"Description", "Serial"}, {"Current Value", "1000"}, {"Increment", "1"}, {"Min", "0"},
                     {"Max", "0"}, {"Format", "%llu"}, {"Increment On Success", onSuccess ? "1" : "0"}})
                store.WriteString(s.source, QLatin1String(name), QLatin1String(value));
            return 0;
        }
        QString error;
        RecordSql sql(s.dm);
        return sql.exec(QStringLiteral("INSERT INTO Repository (IncNumber, Description, CurrentValue, Increment, Min, "
                                       "Max, Format, IncrementOnSuccess) VALUES (?, 'Serial', '1000', '1', '0', '0', "
                                       "'%llu', ?)"),
                        {s.source.mid(3).toInt(), onSuccess}, error)
                   ? 0
                   : 1;
    }
    if (parser.isSet(savesOption)) {
        const int saves = parser.value(savesOption).toInt();
        RegIniFile store(IncrementalRegistryKey);
        for (int i = 0; i < saves; ++i) {
            work();
            const RepositoryChange change = [&](RepositoryList &rows) {
                for (RepositoryRow &row : rows)
                    if (row.Caption == s.source)
                        row.Texts[int(RepositoryText::Description)] = QStringLiteral("Serial %1").arg(i);
                return true;
            };
            RepositoryList rows;
            const ChangeResult result = s.engine.IncrementalFromRegistry ? ChangeRegistry(store, false, change, rows)
                                                                         : ChangeDatabase(s.dm, false, change, rows);
            if (result != ChangeResult::Saved) {
                std::printf("error: save %d failed\n", i);
                return 1;
            }
        }
        std::printf("%d saves\n", saves);
        return 0;
    }
    if (parser.isSet(freezeOption)) {
        if (!s.database)
            return 2;
        RecordOps &records = s.engine.records();
        const bool sweep = parser.value(freezeOption) == QLatin1String("sweep");
        if (!sweep) {
            QString error;
            if (!RecordSql(s.dm).exec(QStringLiteral("INSERT INTO ProgStatus (Brix, Status, Update_date) VALUES (?, "
                                                     "'WAITING', ?)"),
                                      {records.GetSQLMachineName(0), QDateTime::currentDateTime()}, error)) {
                std::printf("error: %s\n", qPrintable(error));
                return 1;
            }
        }
        std::optional<RunPresence::Sweep> sweeping;
        std::optional<RunPresence::Opening> opening;
        if (sweep)
            sweeping.emplace(records.presence(), &s.dm);
        else
            opening.emplace(records.presence(), &s.dm);
        std::printf("frozen\n");
        std::fflush(stdout);
        std::raise(SIGSTOP);
        return 0;
    }
    if (s.database) {
        Jobs::of(s.engine).sources.releaseStationHolds();
        s.settle();
        s.engine.records().CheckSharedNames();
        for (int ch = 0; ch < channels; ++ch)
            if (!s.run(ch, QStringLiteral("FLUSHDB #STATUS#WAITING")))
                return 1;
    }

    QTemporaryDir scratch;
    const QString freshName = scratch.filePath(QStringLiteral("registry-view.ini"));
    if (parser.isSet(checkViewOption)
        && !QFile::link(Registry::fileName(Registry::Hive::CurrentUser), freshName))
        return 2;

    // Rounds: every channel takes, then the channels end their units in a shuffled order.
    QList<int> order;
    for (int ch = 0; ch < channels; ++ch)
        order << ch;
    int unit = 0;
    while (unit < units) {
        const int inRound = qMin(channels, units - unit);
        std::array<QString, TBrixScript::MaxChannels> values;
        for (int ch = 0; ch < inRound; ++ch) {
            work();
            if (parser.isSet(checkViewOption) && !viewIsCurrent(freshName))
                return 1;
            if (s.database && parser.isSet(sweepOption) && !s.run(ch, QStringLiteral("FLUSHDB #STATUS#WAITING")))
                return 1;
            if (!s.take(ch, values[size_t(ch)]))
                return 1;
            if (s.database && parser.isSet(statusOption)
                && !s.run(ch, QStringLiteral("SETDB @Status=") + parser.value(statusOption)))
                return 1;
        }
        if (parser.isSet(holdOption)) {
            QStringList held;
            for (int ch = 0; ch < inRound; ++ch)
                held << values[size_t(ch)];
            std::printf("held %s\n", qPrintable(held.join(QLatin1Char(' '))));
            std::fflush(stdout);
            std::string line;
            std::getline(std::cin, line);
        }
        for (qsizetype i = order.size() - 1; i > 0; --i)
            order.swapItemsAt(i, QRandomGenerator::global()->bounded(int(i + 1)));
        for (int ch : std::as_const(order)) {
            if (ch >= inRound)
                continue;
            const bool fails = failEvery > 0 && (unit + ch) % failEvery == failEvery - 1;
            work();
            if (parser.isSet(checkViewOption) && !viewIsCurrent(freshName))
                return 1;
            if (!s.end(ch, fails))
                return 1;
            std::printf("%s%s\n", fails ? "-" : "", qPrintable(values[size_t(ch)]));
        }
        unit += inRound;
    }
    std::fflush(stdout);
    return 0;
}
