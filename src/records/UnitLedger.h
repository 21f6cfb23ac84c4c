#pragma once
// The units under way as the database keeps them, beside their records (table UnitLife), so
// that what the station's owner of a unit's life (UnitLives) knows outlives its process: a
// crash, the next start of any station and another station's claim read the same truth.
//
// A row says that a unit under way holds a record: which run (RunPresence) and channel, since
// when, and, once known while its record is still to be closed, its verdict. It is made in the
// transaction that creates or claims the record, and goes in the one that writes the unit's
// verdict (or, for a unit whose script gave its verdict, when it is handed back). A row whose
// run is gone is a unit cut short: the next start of a station on the database closes its
// record ABORTED, or with the verdict the row kept, whatever Status its script wrote
// (endStoppedRuns). A claim never takes a record a row of a live run holds.
//
// A database made before the table existed has none: available() says so, every write here
// is then left out and the station works as before (db/upgrade/unit-life-*.sql adds it).

#include "records/DModule.h"
#include "records/RecordStore.h"

#include <QDateTime>
#include <QList>
#include <QMap>
#include <QString>

#include <functional>
#include <optional>

class RunPresence;
class Tdm;
struct UnitClosing;

struct UnitHold
{
    QString table;   // the main table, as its catalogue spells it
    qint64 record = 0;
    QString run;     // RunPresence::run() of the station that holds it
    int channel = -1;
    QString machine; // the channel's name in the records (Brix)
    QDateTime began;
    QString verdict; // known while the record is still to be closed; empty while under way
    QString reason;
};

// Statements of one unit's step that stand or fall together: begun on the data module's
// connection (which is not opened anew meanwhile), rolled back unless committed.
class RecordTransaction
{
public:
    explicit RecordTransaction(Tdm &dm);
    ~RecordTransaction();
    RecordTransaction(const RecordTransaction &) = delete;
    RecordTransaction &operator=(const RecordTransaction &) = delete;

    bool begun() const { return m_open; }
    bool commit(QString &error);
    void rollback();

private:
    Tdm &m_dm;
    std::optional<Tdm::KeepSession> m_keep;
    bool m_open = false;
};

class UnitLedger
{
public:
    static const QString Table;

    explicit UnitLedger(RecordSql &sql) : m_sql(sql) {}

    // Whether the database keeps units' lives (asked of the catalogue once per connection).
    bool available();

    // Inside the transaction that creates or claims the record: the unit holds the record.
    // False with heldElsewhere when another unit holds it already (a claim lost to another
    // station), else false with the reason.
    bool hold(const UnitHold &h, QString &error, bool *heldElsewhere = nullptr);
    // PostgreSQL: the record inserted and held by the unit in one statement, which needs no
    // transaction around it; newId takes the record's id. (SQLite takes a transaction: the
    // insert and hold() in it cost one disk sync, as the insert alone did.)
    bool insertHeld(const TableInfo &t, const Assignments &set, UnitHold h, QVariant &newId, QString &error);
    // PostgreSQL: the WITH clause (and its values) that ends the unit's row in the statement
    // that writes its record (RecordSql::updateRow).
    static QString releaseWith();
    static QVariantList releaseWithValues(const QString &table, qint64 record, const QString &run);

    // The unit's record is closed (or its verdict was its script's): its row goes. Inside the
    // transaction that writes the verdict. With an empty run, whichever run held it.
    bool release(const QString &table, qint64 record, const QString &run, QString &error);
    // The unit's verdict, kept on its row while its record could not be written.
    bool noteVerdict(const QString &table, qint64 record, const QString &run, const QString &verdict,
                     const QString &reason, QString &error);
    // Who holds these records of the table (those no unit holds are not in out).
    bool holders(const QString &table, const QList<qint64> &records, QMap<qint64, UnitHold> &out, QString &error);
    // Every row.
    bool all(QList<UnitHold> &out, QString &error);

    // The reason a record cut short by a station that stopped gets; lastWritten when known.
    static QString stoppedReason(const QDateTime &lastWritten, const QString &machine);

    // The units of runs that are gone, ended in their records: ABORTED with stoppedReason, or
    // the verdict their row kept, whatever Status the record reads; each record closed and its
    // row removed in one transaction, by whichever station gets there first. Rows of live
    // runs (and of runs whose presence cannot be told) stay. swept receives the records closed.
    // False when the rows could not be read.
    static bool endStoppedRuns(Tdm &dm, RunPresence &presence, QList<qint64> &swept, QString &error);
    // One held record of a run that is gone, ended as endStoppedRuns ends it; false when
    // another station got there first or it could not be written.
    static bool endStoppedUnit(Tdm &dm, const UnitHold &h, QString &error);

private:
    QString from() const;

    RecordSql &m_sql;
};
