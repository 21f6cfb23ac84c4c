#pragma once
// The closing state of a unit whose run failed or was aborted, as its production record
// keeps it, and the closings that the database would not take when they were made (disk
// full, a database refusing writes or out of reach).
//
// Whether a unit is still under way, and so whether its closing may be written, is the
// engine's to say (UnitLives), never the record's Status: a script writes PASS before its
// last lines, a claim takes a row a first run closed. A closing the database refused is kept,
// in memory and in a file, until the database takes it: a station killed meanwhile closes
// the record at its next start. Such a kept closing is written only while the row is as the
// unit left it (the Status it had then, or AUTO_ABORTED by a sweep, which says less than the
// closing does), and only by the station whose channel owns the record.

#include "records/RecordStore.h"

#include <QJsonObject>
#include <QList>
#include <QString>

#include <functional>
#include <utility>

class QFile;
class Tdm;

struct UnitClosing
{
    QString table; // the main table the unit's record is in
    int id = 0;
    QString machine; // the channel's name in the records (Brix)
    QString status;  // "FAIL" or "ABORTED"
    QString errorMessage;
    QString currentLine;
    int systemStatus = 0;
    int systemError = 0;
    int errorCommand = 0;
    QString systemMessage;
    QString scriptName; // written only where the record has none
    QString batchId;    // written when not empty; an error on that column alone is ignored
    QString by;         // who closes it (the channel and the path), for the log when refused
    QString run;        // the run whose unit it closes: its row of UnitLife goes with it
    // The row's Status as the unit left it, when it could be read: a closing kept for later
    // is written only over that (or a sweep's AUTO_ABORTED). Unknown: over an open row only.
    QString statusBefore;
    bool statusKnown = false;
};

// Writes the closing state into the record's row as rowsOfRecord found it, texts cut to
// their columns, Update_date now, whatever Status the row holds: the caller knows the unit
// is under way. The unit's row of UnitLife (where the database keeps one) goes in the same
// transaction. False with the reason when the database refused it.
bool writeUnitClosing(RecordSql &sql, const TableInfo &t, const RecordRow &row, const UnitClosing &closing,
                      QString &error);

// Whether a closing kept from before may still go over the row as it stands: the row is as
// the unit left it (its Status then, a sweep's AUTO_ABORTED, or the ABORTED of a station that
// found its run stopped); with that Status unknown,
// only a row that no verdict has closed. Logs why not.
bool closingStillApplies(const RecordRow &row, const UnitClosing &closing);

class PendingClosings
{
public:
    // file: where the closings are kept across a restart (asked for at each use).
    explicit PendingClosings(std::function<QString()> file) : m_file(std::move(file)) {}

    // Keeps a closing the database of this connection string refused.
    void add(const UnitClosing &closing, const QString &connectionString);
    // Writes the kept closings of the database dm is connected to. Those written, and those
    // whose record another verdict has closed, are no longer kept; those whose table or
    // record is not there are set aside (and stay kept here while the set-aside cannot be
    // written). True when none of this database is left.
    bool closeAll(Tdm &dm);
    // Nothing kept, for any database (reads the file once).
    bool isEmpty();

private:
    struct Entry
    {
        QString database; // the connection string without its password
        UnitClosing closing;
    };
    void load();
    void save();
    // Closings whose table or record the database does not have: logged and moved to a
    // file of their own beside the kept ones, so that they stop no other. False when that
    // file cannot be written (or a damaged one cannot be moved out of its way).
    bool setAside(const QList<std::pair<Entry, QString>> &entries);
    static bool writeEntries(const QString &path, const QList<Entry> &entries, QString &reason);
    // A file of closings that cannot be read is renamed <name>.damaged-<time> and logged;
    // false when it cannot be moved.
    static bool moveAsideDamaged(const QString &path, const QString &reason);
    // The closings a file holds; false with the reason when it cannot be read as such.
    static bool readEntries(QFile &file, QList<QJsonObject> &out, QString &reason);

    std::function<QString()> m_file;
    bool m_loaded = false;
    QList<Entry> m_entries;
    // A retry that fails again is logged once, not at every try; so is a set-aside.
    bool m_retryFailureLogged = false;
    bool m_setAsideFailureLogged = false;
};
