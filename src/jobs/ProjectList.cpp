/*
 * Gets the list of projects in a programmer's flash store and keeps it per channel in the engine's
 * ProjectPreview, with a matching text in the hint of the channel's frame. GetPreview chooses the
 * source from the command line switches; a cache that turns out missing or empty leads on to
 * GetProjectListFromProgrammer. That read also renews the database rows and the cache file, so the
 * next start can use them. Lists are reached through list(), which creates a channel's slot on
 * first use, and showList must follow a change of the list to keep the hint in step.
 */
#include "jobs/ProjectList.h"
#include "platform/AtomicFile.h"

#include "engine/BrixScript.h"
#include "engine/PellState.h"
#include "engine/ProgrammerOps.h"
#include "engine/RecordOps.h"
#include "link/BrixInfo.h"
#include "platform/CodePage.h"
#include "platform/Paths.h"
#include "platform/UtilsVCL.h"
#include "formats/BPCReader.h"
#include "formats/ConfigImage.h"
#include "jobs/Jobs.h"
#include "records/DModule.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QScopeGuard>
#include <QSqlError>
#include <QSqlQuery>

Q_LOGGING_CATEGORY(lcProjectList, "corvane.projects")

const QString ProjectList::kNoProjects = QStringLiteral("No Flash Projects found");
const QString ProjectList::kFetchFailed = QStringLiteral("Failed to get Flash Project Preview from programmer");

namespace {

const QString kReadTo = QStringLiteral("/READPROJECTSTO");
const QString kGetFrom = QStringLiteral("/GETPROJECTSFROM");
const QString kDatabase = QStringLiteral("DB");
// Position of the build date in a project header. writeRows takes eight bytes from here, 131 to
// 138, so a header has to hold at least 139 bytes.
constexpr int kBuildDateOffset = 131;

// Backslashes become slashes first, because QFileInfo splits only at '/' on systems other than
// Windows. C:\cache\list.txt gives list.txt.
QString fileNameOnly(const QString &file)
{
    return QFileInfo(QString(file).replace(QLatin1Char('\\'), QLatin1Char('/'))).fileName();
}

// Loading and saving both go through this lookup, which starts at the current directory, so a
// relative cache name depends on where the program runs.
QString resolve(const QString &file)
{
    return Paths::findFile(QDir::currentPath(), file);
}

} // namespace

ProjectList::ProjectList(TBrixScript &engine)
    : m_engine(engine)
{
}

ProjectList &ProjectList::of(TBrixScript &engine)
{
    return Jobs::of(engine).projects;
}

bool ProjectList::findSwitch(const QString &name, QString &value) const
{
    // A CommandLine that is set but empty still replaces the program's arguments: it means no
    // switches at all.
    return CommandLine ? FindSwitch(*CommandLine, name, value) : FindSwitch(name, value);
}

QStringList &ProjectList::list(int channel)
{
    // The index is not checked here, so channel must lie within ProjectPreview. Assigning to the
    // returned reference changes the slot's contents and leaves its pointer alone, so two channels
    // never share one list object.
    auto &slot = m_engine.ProjectPreview[std::size_t(channel)];
    if (!slot)
        slot = std::make_unique<QStringList>();
    return *slot;
}

void ProjectList::showList(int channel)
{
    const QStringList &entries = list(channel);
    QString hint;
    for (const QString &entry : entries)
        hint += entry + QStringLiteral("\r\n");
    // The hint must not stay empty after a fetch, since NeedToUploadCollection takes an empty hint
    // as "not fetched yet"; hence the fixed text for an empty list. Entries A=1 and B=9 give
    // "A=1\r\nB=9\r\n".
    m_engine.frame(channel).labVersion.hint = entries.isEmpty() ? kNoProjects : hint;
}

void ProjectList::console(int channel, const QString &line) const
{
    m_engine.WriteLine(line, channel, true, true);
}

bool ProjectList::databaseOk() const
{
    const RecordOps &records = m_engine.records();
    // The order matters: the data module pointer is tested before Connected() is called through
    // it.
    return records.IsDatabaseOK() && records.DataModule() && records.DataModule()->Connected();
}

bool ProjectList::GetPreviewRetry(int channel, int count)
{
    if (Fetch)
        return Fetch(channel, count);
    bool result = false;
    // Stops at the first success, with no pause between tries. Each try runs GetPreview from the
    // start, so the scan event and the console lines repeat too.
    for (int i = 1; i <= count && !result; ++i)
        result = GetPreview(channel);
    return result;
}

bool ProjectList::GetPreview(int channel)
{
    if (m_engine.OnChannelScan)
        m_engine.OnChannelScan(channel);
    QString cacheFile;
    // Looked up before the other switch, so a command line that carries both reads the programmer
    // and saves the result.
    if (findSwitch(kReadTo, cacheFile))
        return GetProjectListFromProgrammer(channel, cacheFile);
    QString source;
    // Without a switch the programmer is read and the empty cache name means that no file is
    // written.
    if (!findSwitch(kGetFrom, source))
        return GetProjectListFromProgrammer(channel, QString());

    // Emptied before a source is tried, so that a return without a database does not leave an
    // earlier list standing. loadFromDatabase relies on it too, as it only appends.
    list(channel).clear();
    if (source == kDatabase) {
        console(channel, QStringLiteral("Fast start, loading programmer projects from database"));
        if (!databaseOk())
            return false;
        if (loadFromDatabase(channel) && !list(channel).isEmpty()) {
            showList(channel);
            console(channel, QStringLiteral("Loaded programmer project list from database"));
            return true;
        }
        list(channel).clear();
        console(channel, QStringLiteral("Project list from database is empty."));
        // The name DB writes no file, but the read stores its rows in the projects table, which is
        // how an empty table gets filled for the next fast start.
        return GetProjectListFromProgrammer(channel, kDatabase);
    }

    const QString file = resolve(source);
    // A missing file is not an error: the source name is passed on as the cache file, so the read
    // from the programmer creates it.
    if (!QFileInfo(file).isFile())
        return GetProjectListFromProgrammer(channel, source);
    // Once channel 0 has a hint, the other channels take over its list and hint instead of opening
    // the same file again. The list is copied, so later changes to one channel leave the other
    // alone.
    const PellState &first = m_engine.frame(0);
    if (channel != 0 && !first.labVersion.hint.isEmpty()) {
        const QStringList *channel0 = m_engine.ProjectPreview[0].get();
        list(channel) = channel0 ? *channel0 : QStringList();
        m_engine.frame(channel).labVersion.hint = first.labVersion.hint;
        console(channel, QStringLiteral("Loading programmer projects from cache"));
        return true;
    }
    console(channel, QStringLiteral("Loading programmer projects from ") + fileNameOnly(source));
    // A file that cannot be read counts as missing: the programmer is read instead.
    if (loadFile(file, list(channel))) {
        showList(channel);
        if (!list(channel).isEmpty())
            return true;
    }
    console(channel, QStringLiteral("No projects found in file ") + source);
    return GetProjectListFromProgrammer(channel, source);
}

bool ProjectList::loadFromDatabase(int channel)
{
    QSqlQuery q(m_engine.records().DataModule()->Database());
    if (!q.prepare(QStringLiteral("SELECT Project_Name, Start_Address FROM projects WHERE Brix = ? "
                                  "ORDER BY Start_Address"))) {
        qCWarning(lcProjectList).noquote() << "projects read:" << q.lastError().text();
        return false;
    }
    q.addBindValue(m_engine.records().GetSQLMachineName(channel));
    if (!q.exec()) {
        qCWarning(lcProjectList).noquote() << "projects read:" << q.lastError().text();
        return false;
    }
    // Rows take the NAME=PAGE form of a programmer read, so later comparisons need not know the
    // source: Boot with start address 4 becomes Boot=4.
    QStringList &entries = list(channel);
    while (q.next())
        entries << q.value(0).toString() + QLatin1Char('=') + QString::number(q.value(1).toInt());
    return true;
}

bool ProjectList::GetProjectListFromProgrammer(int channel, const QString &cacheFile)
{
    console(channel, QStringLiteral("Reading project list from programmer"));
    TBPCReader store(&m_engine.prompts());
    QStringList &entries = list(channel);
    entries.clear();
    ProgrammerLink *link = m_engine.Link();
    const char node = m_engine.frame(channel).GetAddressChar().toLatin1();
    // Dereferences link, which may be null. That holds only because the next statement tests link
    // before it hands this function to the store.
    auto readPage = [&](int page, int size, std::span<quint8> into) {
        return ProgrammerOps::ReadPage(*link, node, into, page, size);
    };
    const int result = link ? store.ReadFromProgrammer(readPage, true, false) : int(TBPCReader::StoreReadFailed);
    if (result == TBPCReader::StoreReadFailed) {
        // Not a blank store: the next fetch reads it again.
        m_engine.frame(channel).labVersion.hint = kFetchFailed;
        console(channel, QStringLiteral("Finished reading project list from programmer"));
        return false;
    }
    // An outcome that is neither read nor failed leaves the list empty and still counts as a
    // successful fetch: showList writes the "no projects" text, and writeRows gets a null store.
    const bool read = result == TBPCReader::StoreRead;
    if (read)
        for (int n = 0; n < store.NumProjects(); ++n)
            entries << ConfigImage(*store.GetConfigImage(n)).name() + QLatin1Char('=')
                           + QString::number(store.GetProjectStartAddress(n));
    showList(channel);
    console(channel, QStringLiteral("Finished reading project list from programmer"));
    if (m_engine.ConsoleRun && m_engine.DoBroadcastIfPossible && channel == 0 && m_engine.iNumBrix > 1) {
        console(channel, QStringLiteral("Assigning project list to all programmers"));
        // Bounded by the number of programmers and by the size of the channel array. With iNumBrix
        // at 4, channels 1, 2 and 3 get a copy.
        for (int i = 1; i < m_engine.iNumBrix && i < TBrixScript::MaxChannels; ++i)
            list(i) = list(0);
    }
    // A null store asks writeRows only to delete the machine's old rows, so the table does not go
    // on listing projects that are gone.
    if (databaseOk())
        writeRows(channel, read ? &store : nullptr);
    // Compared in upper case, so that "db" is not taken for a file name either.
    if (!cacheFile.isEmpty() && cacheFile.toUpper() != kDatabase) {
        console(channel, QStringLiteral("Saving programmer projects to ") + fileNameOnly(cacheFile));
        saveFile(resolve(cacheFile), list(channel));
    }
    return true;
}

void ProjectList::writeRows(int channel, const TBPCReader *store)
{
    const QString machine = m_engine.records().GetSQLMachineName(channel);
    QSqlDatabase db = m_engine.records().DataModule()->Database();
    // One transaction: the list is replaced whole, and the station pays one disk flush for
    // it rather than one a row while the next request waits. Inside a transaction already
    // open, the rows simply join it.
    const bool own = db.transaction();
    // Runs at every return below, so no exit leaves this call's transaction open. It commits only
    // if the call began the transaction; otherwise that is left to whoever opened it. The queries
    // are declared after it and so are destroyed before the commit.
    const auto end = qScopeGuard([&] {
        if (own && !db.commit()) {
            qCWarning(lcProjectList).noquote() << "projects write:" << db.lastError().text();
            db.rollback();
        }
    });
    QSqlQuery del(db);
    if (!del.prepare(QStringLiteral("DELETE FROM projects WHERE Brix = ?")))
        qCWarning(lcProjectList).noquote() << "projects delete:" << del.lastError().text();
    del.addBindValue(machine);
    if (!del.exec())
        qCWarning(lcProjectList).noquote() << "projects delete:" << del.lastError().text();
    if (!store)
        return;
    QSqlQuery insert(db);
    if (!insert.prepare(QStringLiteral("INSERT INTO projects (Brix, Project_Name, Start_Address, Build_Date, "
                                       "Update_Date) VALUES (?, ?, ?, ?, ?)"))) {
        qCWarning(lcProjectList).noquote() << "projects write:" << insert.lastError().text();
        return;
    }
    for (int n = 0; n < store->NumProjects(); ++n) {
        // The local header keeps the bytes alive that date points into, so it must last until the
        // date has been converted.
        const QByteArray header = *store->GetHeader(n);
        const auto *date = reinterpret_cast<const std::uint8_t *>(header.constData()) + kBuildDateOffset;
        // Values are bound by position and must follow the column order of the INSERT above. The
        // statement is prepared once and bound anew for each project.
        insert.addBindValue(machine);
        insert.addBindValue(ConfigImage(*store->GetConfigImage(n)).name());
        insert.addBindValue(store->GetProjectStartAddress(n));
        insert.addBindValue(gByteDateTimeToDT(std::span<const std::uint8_t>(date, 8)));
        insert.addBindValue(QDateTime::currentDateTime());
        if (!insert.exec()) {
            qCWarning(lcProjectList).noquote() << "projects write:" << insert.lastError().text();
            return;
        }
    }
}

bool ProjectList::loadFile(const QString &file, QStringList &into)
{
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly))
        return false;
    const QString text = CodePage::fromWindows1252(f.readAll());
    // Undoes saveFile: "A=1\r\nB=2\r\n" splits into "A=1\r", "B=2\r" and an empty piece, which is
    // dropped before the carriage returns are cut. An empty file thus gives an empty list and
    // still true, and GetPreview then turns to the programmer.
    into = text.split(QLatin1Char('\n'));
    if (!into.isEmpty() && into.last().isEmpty())
        into.removeLast();
    for (QString &line : into)
        if (line.endsWith(QLatin1Char('\r')))
            line.chop(1);
    return true;
}

void ProjectList::saveFile(const QString &file, const QStringList &list)
{
    // The whole text is put together in memory first, so the file is replaced in one call and not
    // entry by entry.
    QByteArray bytes;
    for (const QString &entry : list)
        bytes += CodePage::encodeWindows1252(entry) + "\r\n";
    QString reason;
    // A cache that cannot be written costs the next start a read of the programmer, no more.
    if (!AtomicFile::replace(file, bytes, &reason))
        qCWarning(lcProjectList).noquote() << "project list not saved to" << file << "-" << reason;
}
