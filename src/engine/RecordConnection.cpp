// RecordOps: the production database connection: the check the configuration load gates
// the start-up on, the clean-up of this station's cached project lists, and the texts that
// name the database version and a channel's machine.

#include "engine/RecordOps.h"

#include "engine/BrixScript.h"
#include "records/DModule.h"
#include "records/LookupIndexes.h"
#include "records/RecordStore.h"
#include "platform/KWMessageDlg.h"
#include "platform/OperatorPrompts.h"
#include "platform/UtilsVCL.h"

#include <QLoggingCategory>
#include <QSqlError>
#include <QSqlQuery>

Q_DECLARE_LOGGING_CATEGORY(lcRecords)

bool RecordOps::CheckDBConnection()
{
    if (!DataModule())
        return false;
    // The old connection is closed first, so the check tests the engine's current connection
    // string and not a connection left open from an earlier one.
    DataModule()->Close();
    DataModule()->SetConnectionString(m_engine.ConnectionString);
    QString reason;
    if (DataModule()->Open(&reason))
        return true;
    // The reason names the database, never the password: the data module keeps that out.
    qCWarning(lcRecords).noquote() << "database connection failed:" << reason;
    // The failure is logged in either case; with NoDialogs set, the log and the return value are
    // all that tells of it.
    if (!m_engine.NoDialogs)
        KWMessageDlg(m_engine.prompts(), QStringLiteral("Unable to open database connection.\n\n") + reason,
                     OperatorPrompts::MessageType::Error, OperatorPrompts::Ok);
    return false;
}

void RecordOps::ClearPreview()
{
    if (!DataModule() || !DataModule()->Connected())
        return;
    // The channels' names as shown, and as the records store them.
    QStringList names;
    for (int i = 0; i < m_engine.iNumBrix && i < m_engine.MaxChannels; ++i) {
        if (!m_engine.ChannelFrames[size_t(i)])
            continue;
        // Rows may carry either form of the name, so both are collected. Where the two are equal
        // the contains() test keeps the name from being added twice.
        for (const QString &name : {m_engine.frame(i).GetMachineName(), GetSQLMachineName(i)})
            if (!name.isEmpty() && !names.contains(name))
                names.append(name);
    }
    QSqlQuery q(DataModule()->Database());
    // A row without a machine name belongs to no station in particular and goes too.
    QString sql = QStringLiteral("DELETE FROM projects WHERE Brix IS NULL OR Brix = ''");
    // Two names add two placeholders, bound below in the same order, so a quote mark in a name
    // cannot break the statement. With no names, just the rows without a machine name are deleted.
    for (int i = 0; i < names.size(); ++i)
        sql += QStringLiteral(" OR Brix = ?");
    if (!q.prepare(sql)) {
        qCWarning(lcRecords).noquote() << "projects clean-up:" << q.lastError().text();
        return;
    }
    for (const QString &name : names)
        q.addBindValue(name);
    if (!q.exec())
        qCWarning(lcRecords).noquote() << "projects clean-up:" << q.lastError().text();
}

QString RecordOps::GetDatabaseVersonString() const
{
    if (!DataModule())
        return {};
    DataModule()->GetDatabaseVersion();
    return DataModule()->GetDatabaseVersonString();
}

// The channel must have a frame; ClearPreview and CheckSharedNames test that before they call. The
// cut to 30 characters means that two long names alike up to there become the same stored name.
QString RecordOps::GetSQLMachineName(int channel) const
{
    const QString name = m_engine.frame(channel).GetMachineName();
    return leftCharacters(gGetWord(name, 1, QStringLiteral("@")).trimmed(), 30);
}

// Announces this station's names first and then asks which of them other stations use. The list is
// returned on each call, but the log and the station notice follow just a change in it.
QStringList RecordOps::CheckSharedNames()
{
    if (!m_dataModule)
        return {};
    QStringList names;
    for (int i = 0; i < m_engine.iNumBrix && i < m_engine.MaxChannels; ++i)
        if (m_engine.ChannelFrames[size_t(i)])
            names << GetSQLMachineName(i);
    m_presence.announce(names, m_dataModule);
    const QStringList shared = m_presence.namesElsewhere(m_dataModule);
    // The comparison with the list told last keeps a repeated check from logging and notifying the
    // same thing again. It depends on order as well as content.
    if (shared == m_sharedNamesTold)
        return shared;
    m_sharedNamesTold = shared;
    if (shared.isEmpty()) {
        qCInfo(lcRecords) << "no other station running on this database uses this station's channel names now";
        // The empty text withdraws the earlier notice.
        if (m_engine.OnStationNotice)
            m_engine.OnStationNotice(QString());
        return shared;
    }
    const QString text = SharedNamesNotice(shared);
    qCWarning(lcRecords).noquote() << text;
    if (m_engine.OnStationNotice)
        m_engine.OnStationNotice(text);
    return shared;
}

// Returns the statements that would add the absent indexes and runs none of them. An empty list
// can also mean that there is no connection or that the indexes could not be read.
QStringList RecordOps::ReportMissingIndexes()
{
    if (!m_dataModule || !m_dataModule->Connected())
        return {};
    RecordSql sql(*m_dataModule);
    QList<LookupIndexes::Absent> absent;
    QString error;
    if (!LookupIndexes::missing(sql, absent, error)) {
        qCWarning(lcRecords).noquote() << "the database's indexes could not be read:" << error;
        return {};
    }
    const QString script = sql.isPostgres() ? QStringLiteral("db/upgrade/lookup-indexes-postgresql.sql")
                                            : QStringLiteral("db/upgrade/lookup-indexes-sqlite.sql");
    QStringList statements;
    for (const LookupIndexes::Absent &a : std::as_const(absent)) {
        statements << a.statement;
        qCWarning(lcRecords).noquote()
            << QStringLiteral("The database has no index for %1, which therefore reads the whole table each time; "
                              "run %2 (%3 adds every such index)")
                   .arg(QLatin1String(a.index.serves), a.statement, script);
    }
    return statements;
}

// Needs at least one name, because takeLast() requires an element; CheckSharedNames returns before
// this for an empty list. Names A, B and C are listed as 'A', 'B' and 'C', while a single name
// stands alone with the singular subject.
QString RecordOps::SharedNamesNotice(const QStringList &names)
{
    QStringList quoted;
    for (const QString &name : names)
        quoted << QLatin1Char('\'') + name + QLatin1Char('\'');
    const QString last = quoted.takeLast();
    const QString listed = quoted.isEmpty() ? last : quoted.join(QStringLiteral(", ")) + QStringLiteral(" and ") + last;
    const QString subject =
        names.size() == 1 ? QStringLiteral("Channel name %1 is") : QStringLiteral("Channel names %1 are");
    return subject.arg(listed)
           + QStringLiteral(" also used by another station running on this database: give each station's channels "
                            "names of their own");
}
