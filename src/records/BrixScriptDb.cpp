// TBrixScript's hold on the production database connection: the check the configuration
// load gates the start-up on, and the clean-up of this station's cached project lists.

#include "records/DModule.h"
#include "engine/BrixScript.h"
#include "platform/KWMessageDlg.h"

#include <QLoggingCategory>
#include <QSqlError>
#include <QSqlQuery>

Q_DECLARE_LOGGING_CATEGORY(lcRecords)

bool TBrixScript::CheckDBConnection()
{
    if (!DataModule)
        return false;
    DataModule->Close();
    DataModule->SetConnectionString(ConnectionString);
    QString reason;
    if (DataModule->Open(&reason))
        return true;
    // The reason names the database, never the password: the data module keeps that out.
    qCWarning(lcRecords).noquote() << "database connection failed:" << reason;
    if (!NoDialogs)
        KWMessageDlg(QStringLiteral("Unable to open database connection.\n\n") + reason,
                     OperatorPrompts::MessageType::Error, OperatorPrompts::Ok);
    return false;
}

void TBrixScript::ClearPreview()
{
    if (!DataModule || !DataModule->Connected())
        return;
    // The channels' names as shown, and as the records store them.
    QStringList names;
    for (int i = 0; i < iNumBrix && i < MaxChannels; ++i) {
        if (!ChannelFrames[size_t(i)])
            continue;
        for (const QString &name : {frame(i).GetMachineName(), GetSQLMachineName(i)})
            if (!name.isEmpty() && !names.contains(name))
                names.append(name);
    }
    QSqlQuery q(DataModule->Database());
    // A row without a machine name belongs to no station in particular and goes too.
    QString sql = QStringLiteral("DELETE FROM projects WHERE Brix IS NULL OR Brix = ''");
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
