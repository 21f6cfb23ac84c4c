#pragma once
// The engine's production records: each unit's row of the main table from creation (or
// claim) to its closing state (RecordLifeCycle.cpp), the field access of scripts
// (RecordFields.cpp), test results (RecordTestResults.cpp), the programmer's diagnostics
// and times in ProgInfo and ProgDiagnostics (RecordDiagnostics.cpp), the unit's report files
// (RecordReports.cpp) and the database connection (RecordConnection.cpp). All of it works
// on the data module's connection; without a data module every operation reports the
// database unusable.
//
// The operations are virtual so that a test can put a double in the engine's place
// (services().records) and answer only what it is about.

#include "records/RecordReport.h"
#include "records/RunPresence.h"
#include "records/UnitClosing.h"
#include "records/UnitLedger.h"

#include <QDateTime>
#include <QString>

#include <functional>
#include <map>
#include <optional>

class TBrixScript;
class Tdm;

class RecordOps
{
public:
    explicit RecordOps(TBrixScript &engine) : m_engine(engine) {}
    virtual ~RecordOps() = default;
    RecordOps(const RecordOps &) = delete;
    RecordOps &operator=(const RecordOps &) = delete;

    void AttachDataModule(Tdm *dm) { m_dataModule = dm; }
    Tdm *DataModule() const { return m_dataModule; }
    virtual bool IsDatabaseOK() const { return m_dataModule != nullptr; }
    // This run of the station: its mark on the database, the records it has open, its
    // channel names.
    RunPresence &presence() { return m_presence; }

    // --- Connection (RecordConnection.cpp) ---
    bool CheckDBConnection();
    // Deletes the programmer project lists that belong to this station's channels.
    void ClearPreview();
    QString GetDatabaseVersonString() const;
    QString GetSQLMachineName(int channel) const;
    // Marks the channel names as this run's on the database (those it ran under before are
    // given up), and returns those another live station runs under too (a misconfiguration:
    // each one's status sweep would close the other's records, but for the run marks); a
    // changed finding is logged and told through the engine's OnStationNotice, an empty text
    // once no name is shared any more.
    QStringList CheckSharedNames();
    // Logs each index that a duplicate check, the sweep of open records or a screen needs and
    // the database lacks, or holds in a form its lookup cannot use (each such statement then
    // reads the whole table), naming the statement that makes it; returns those statements.
    // The station asks once, at its start.
    QStringList ReportMissingIndexes();
    // The notice for names another live station runs under.
    static QString SharedNamesNotice(const QStringList &names);

    // --- Life cycle (RecordLifeCycle.cpp) ---
    virtual bool GetUniqueId(int channel, QString &message);
    // True while it still waits for a record to claim.
    virtual bool WaitNewRecord(int channel, const QString &field, const QString &value);
    virtual bool GetNextID(int channel);
    virtual void UpdateDB(int channel);
    // UpdateDB of a unit its script hands back as passed: its end beside the record goes in
    // the same transaction (EndUnitOnFile then has nothing left to do).
    void UpdateDBAtPass(int channel);
    // SETDB's write: the record's progress (UpdateDB) and then the field (DBData), in one
    // statement when the field is on the record's own row.
    virtual bool SetDBData(int channel, const QString &table, const QString &field, const QString &value,
                           QString &message);
    virtual void UpdateAutoProgField(int channel, int code, const QString &projectName);
    virtual void UpdateErrorMessage(int channel);
    // The record's closing state written by the failure path (with the diagnostics first);
    // false with the reason in failure when the record could not be updated. A closing the
    // database refused is kept until ClosePendingUnits can write it.
    virtual bool WriteFailureRecord(int channel, bool aborted, QString *failure = nullptr);
    // Off while the failure path ends the unit of a programmer that does not answer: its
    // record is written without asking it for diagnostics (three time-outs for nothing).
    bool AskProgrammer = true;
    // Writes the closings kept because the database refused them (also those an earlier run
    // left in PendingClosingsFile); runs before anything sweeps open records. True when none
    // is left for this database.
    virtual bool ClosePendingUnits();
    // Where refused closings are kept across a restart; empty: "PendingClosings.json" in the
    // per-user data folder.
    QString PendingClosingsFile;
    // True when the main-table record of the channel's ID has Status "ABORT".
    virtual bool Aborted(int channel);
    // A unit whose end gives it FAIL (its test results failed, or the programmer reports an
    // error) while it is still under way: its record is closed FAIL with the text the
    // operator saw, whatever Status its script wrote. False when nothing was closed.
    // keptReason, when given: a reason the record holds already (the script's own) is kept
    // and given back there, else text is.
    virtual bool CloseFailedUnit(int channel, const QString &text, QString *keptReason = nullptr);
    // The channel's unit ended without a verdict of the failure path to write (its script
    // handed it back or ran out of lines): its row beside the record goes. A verdict written
    // into the record (WriteFailureRecord, CloseFailedUnit) takes the row with it instead.
    virtual void EndUnitOnFile(int channel);
    // The units of stations that stopped (killed, a power cut) while they held records of this
    // database, ended in those records (UnitLedger::endStoppedRuns); swept receives the
    // records closed. The station asks at its start.
    virtual bool EndUnitsOfStoppedRuns(QList<qint64> &swept);
    // Whether the database keeps the units under way beside their records (table UnitLife).
    bool KeepsUnitLives();
    // Of the records a status sweep is about to close, those held beside them: a stopped run's
    // unit is ended there as a start ends it (and its record returned), a live run's unit
    // keeps its record; both are taken out of records, which keeps the rest for the sweep.
    QList<qint64> EndHeldRecords(QList<qint64> &records);
    virtual bool CheckMainTable(const QString &name, QString &message);

    // --- Field access (RecordFields.cpp) ---
    virtual bool DBData(bool wait, int channel, QString table, QString field, const QString &value, bool &waitOut,
                        QString &message);
    virtual bool TransferReadData(int channel, int byteIndex, const QString &reference, const QString &value,
                                  QString &message);
    virtual bool GetWriteData(int channel, QString &value, const QString &reference, QString &message);
    // GetWriteData for the readers that need a private key itself: the stored protected form
    // is opened with the site key (engine's SiteKeyFile); false when it cannot be.
    virtual bool GetPrivateKey(int channel, QString &value, const QString &reference, QString &message);
    virtual bool CheckIsUnique(int channel, QString value, const QString &reference, QString &message);
    // What the channel's last CheckIsUnique found: the value it checked, the record that
    // holds it too, and the record of the unit that checked it; nothing after a check that
    // passed or could not be made.
    struct Duplicate
    {
        QString value;
        qint64 holder = 0;
        qint64 unit = 0;
    };
    std::optional<Duplicate> lastDuplicate(int channel) const;
    virtual void ClearPrivateKey(int channel);
    // Empties the field the script named with its clear-on-error option.
    virtual void ClearFieldOnError(int channel);

    // --- Test results (RecordTestResults.cpp) ---
    virtual bool StoreTestResults(int channel, const QString &tag, const QString &name, int retries,
                                  const QString &result, const QString &comments);
    virtual void UpdateCurentTestComment(int channel, const QString &comment);
    virtual bool TransferTestResults(int channel, const QString &tag, const QString &name, const QString &result,
                                     const QString &comments, const QString &valueDescription,
                                     const QString &valueEntered, const QDateTime &startTime);
    // The unit's test summary, or empty; badCount receives FAIL plus SKIP rows.
    virtual QString GetTestResultsSummary(int recordId, int &badCount);

    // --- Diagnostics (RecordDiagnostics.cpp) ---
    // True when the data was read and every table write succeeded (or there is no record);
    // false with the reason in message.
    virtual bool LogDiagnosticInfo(int channel, QString &message);
    // The target-sense voltage measured when the unit left, into its ProgInfo row.
    virtual void RecordTargetSenseOff(int channel, float volts);

    // --- Reports (RecordReports.cpp) ---
    // Writes the report of record id (-1: the channel's latest record) into the reports
    // folder below the script folder; fileName receives the file's path. channel is -1 for
    // a request that belongs to no channel.
    virtual bool GenerateReport(int channel, int id, QString &fileName, QString &message);
    // The report at the end of a run when the configuration asks for one; true also when
    // none was due or the failure path has made it already.
    virtual bool GenerateReportAtEnd(int channel, QString &message);
    bool LogInfoToText(int id, const QString &fileName, QString &message);
    // The system's date and time formats and the time a report is made; tests fix them.
    ReportFormats ReportFormat = ReportFormats::system();
    std::function<QDateTime()> ReportClock = [] { return QDateTime::currentDateTime(); };

protected:
    TBrixScript &m_engine;

private:
    std::optional<QString> recordStatus(int channel);
    UnitClosing closingOf(int channel, bool aborted) const;
    UnitHold holdOf(int channel, const QString &table, qint64 record) const;
    bool holdOnFile(UnitLedger &ledger, int channel, const QString &table, qint64 record, QString &error,
                    bool *heldElsewhere = nullptr);
    void heldOnFile(int channel, const QString &table, qint64 record);
    void releasedOnFile(int channel, qint64 record);
    void writeProgress(int channel, bool unitPassed);
    // Updates the unit's row; where unitEnds, its row beside the record goes in the same write.
    bool writeRow(RecordSql &sql, const TableInfo &t, const RecordRow &row, const Assignments &set, int channel,
                  bool unitEnds, QString &error);
    // The script runs out of lines after the current one: its unit ends then.
    bool lastLineOfUnit(int channel) const;

    // The record each channel's unit holds in UnitLife, while its row is there.
    struct OnFile
    {
        QString table;
        qint64 record = 0;
    };
    std::map<int, OnFile> m_onFile;
    // Ends of units whose row the database did not take away yet.
    QList<OnFile> m_endsToFile;
    // The record a channel's claim waits for, once its wait is logged.
    std::map<int, qint64> m_claimWaits;

    Tdm *m_dataModule = nullptr;
    RunPresence m_presence;
    std::map<int, Duplicate> m_duplicates; // by channel
    QStringList m_sharedNamesTold;
    PendingClosings m_pending{[this] {
        return PendingClosingsFile.isEmpty() ? pendingClosingsDefault() : PendingClosingsFile;
    }};
    static QString pendingClosingsDefault();
};
