// RecordOps: the unit's report files: where they go, what they are called and the report at
// the end of a run. The report itself is records/RecordReport.h.

#include "engine/RecordOps.h"
#include "platform/FileVersion.h"

#include "engine/BrixScript.h"
#include "records/DModule.h"
#include "records/RecordStore.h"

#include <QDir>
#include <QFileInfo>
#include <QSqlRecord>

namespace {

const QString kCreateFailed = QStringLiteral("Failed to create report file in location ");

// A report that fails before its file is made still says why, or the line that asked for
// it would fail with whatever text an earlier line left.
QString unreadRecordText(int id, const QString &error)
{
    return QStringLiteral("Report not written: record %1 could not be read.\n").arg(id) + error;
}

const QString kNoDatabase = QStringLiteral("Report not written: no database connection.");

// The script name of a record names the report file. Outside programs may write it, so
// only its last path element counts, without its extension and control characters: the
// report always lands in the reports folder.
QString reportBaseName(const QString &scriptName)
{
    QString name = scriptName;
    name = name.mid(qMax(name.lastIndexOf(QLatin1Char('/')), name.lastIndexOf(QLatin1Char('\\'))) + 1);
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    if (dot >= 0)
        name.truncate(dot);
    name.removeIf([](QChar c) { return c.category() == QChar::Other_Control; });
    return name;
}

} // namespace

bool RecordOps::LogInfoToText(int id, const QString &fileName, QString &message)
{
    if (!IsDatabaseOK()) {
        message = kNoDatabase;
        return false;
    }
    ReportInputs in;
    in.applicationTitle = QStringLiteral("Vantora Corvane");
    in.versionText = FileVersion::programVersionText();
    in.configuredConnectionString = m_engine.ConnectionString;
    in.mainTable = m_engine.MainTable;
    in.created = ReportClock();
    in.formats = ReportFormat;
    in.zwaveSections = m_engine.services().writeReportZWaveSections;
    return ::LogInfoToText(DataModule(), id, fileName, message, in);
}

bool RecordOps::GenerateReport(int channel, int id, QString &fileName, QString &message)
{
    const bool realChannel = channel >= 0 && channel < TBrixScript::MaxChannels && m_engine.ChannelFrames[channel];
    // Without a script folder the reports folder would be the file system's root.
    if (!m_engine.ScriptPath.isEmpty()) {
        const QString folder = QDir::cleanPath(m_engine.ScriptPath + QStringLiteral("/reports"));
        if (QFileInfo(folder).isDir() || QDir().mkpath(folder))
            m_engine.ReportLocation = folder;
    }

    QString scriptName;
    if (DataModule()) {
        RecordSql sql(*DataModule());
        QList<QSqlRecord> rows;
        QString error;
        if (id == -1) {
            const QString machine = realChannel ? GetSQLMachineName(channel) : QString();
            if (!sql.select(QStringLiteral("SELECT MAX(ID) FROM ProgStatus WHERE Brix = ?"), {machine}, rows, error)) {
                qCWarning(lcRecords).noquote() << "report: latest record of" << machine << "unreadable:" << error;
                message = unreadRecordText(id, error);
                return false;
            }
            id = rows.isEmpty() || rows.first().value(0).isNull() ? 0 : rows.first().value(0).toInt();
        }
        if (!sql.select(QStringLiteral("SELECT Script_Name FROM ProgStatus WHERE ID = ?"), {id}, rows, error)) {
            qCWarning(lcRecords).noquote() << "report: record" << id << "unreadable:" << error;
            message = unreadRecordText(id, error);
            return false;
        }
        if (!rows.isEmpty())
            scriptName = rows.first().value(0).toString();
    }
    if (scriptName.isEmpty() && realChannel)
        scriptName = m_engine.frame(channel).GetScriptName();

    const QString name = reportBaseName(scriptName) + QLatin1Char('_')
                         + ReportClock().date().toString(QStringLiteral("MMddyy")) + QLatin1Char('_')
                         + QString::number(id) + QStringLiteral(".TXT");
    fileName = m_engine.ReportLocation + QLatin1Char('/') + name;
    if (!m_engine.ReportLocation.isEmpty() && QFileInfo(m_engine.ReportLocation).isDir())
        return LogInfoToText(id, fileName, message);
    message = kCreateFailed + fileName;
    return false;
}

bool RecordOps::GenerateReportAtEnd(int channel, QString &message)
{
    PellState &f = m_engine.frame(channel);
    if (f.FailDisconnected)
        return true;
    if (!m_engine.GenerateReportOnPass && !m_engine.GenerateReportOnFail)
        return true;
    QString fileName;
    return GenerateReport(channel, f.GetId(), fileName, message);
}
