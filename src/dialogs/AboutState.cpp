/*
 * Builds the installed-products rows and the contact HTML of the about box.
 * AboutSources::fromSystem collects paths and texts first, and GetInstalledProducts turns them
 * into rows, adding a tool only when its file exists. The database rows come last and are queried
 * through the Tdm pointer during that call, so it must still be valid then. A row with an empty
 * name continues the product above it. The contact functions share nothing with the rows.
 */
#include "dialogs/AboutState.h"

#include "platform/FileVersion.h"
#include "platform/InetFile.h"
#include "platform/ToolLocations.h"
#include "records/DModule.h"
#include "records/RecordStore.h"
#include "records/VersionQuery.h"

#include <QDateTime>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSqlQuery>
#include <QVariant>

#include <dlfcn.h>
#include <sodium.h>

#include <optional>

namespace {

// The file the running process loaded libsodium from.
QString loadedSodiumFile()
{
    // dladdr finds the loaded object that contains a given address, so asking about a libsodium
    // function yields the copy in use without searching any folders.
    Dl_info info{};
    if (dladdr(reinterpret_cast<void *>(&sodium_version_string), &info) == 0 || !info.dli_fname)
        return {};
    // canonicalFilePath resolves symbolic links and is empty for a missing file, which exists()
    // then rejects.
    return QFileInfo(QString::fromLocal8Bit(info.dli_fname)).canonicalFilePath();
}

bool exists(const QString &file)
{
    return !file.isEmpty() && QFileInfo(file).isFile();
}

void addTool(QList<AboutRow> &rows, const QString &name, const QString &file)
{
    // The location is the folder alone: a tool at /opt/t/tool shows /opt/t.
    rows.append({name, tuvGetVersion(file), QFileInfo(file).absolutePath()});
}

// One value of a statement run and closed on its own; nullopt on any database error.
std::optional<QVariant> scalar(Tdm &dm, const QString &sql, const QVariant &bound = {})
{
    QSqlQuery q(dm.Database());
    if (!q.prepare(sql))
        return std::nullopt;
    // The default, invalid QVariant means the statement has no placeholder to bind.
    if (bound.isValid())
        q.addBindValue(bound);
    if (!q.exec())
        return std::nullopt;
    // No row gives a null QVariant, which callers can tell apart from the nullopt of a failed
    // statement.
    const QVariant value = q.next() ? q.value(0) : QVariant();
    q.finish();
    return value;
}

// The data source file of an SQLite connection, when it exists.
QString databaseFile(Tdm &dm)
{
    if (Tdm::ProviderOf(dm.ConnectionString()) != Tdm::Provider::SQLite)
        return {};
    const QString file = dm.Database().databaseName();
    // A name that is no file on disk, such as SQLite's ":memory:", gives an empty location.
    return exists(file) ? QFileInfo(file).absoluteFilePath() : QString();
}

// These always name ProgStatus, not the engine's current main table: the rows describe
// the interface database itself. An error ends them; what was added stays.
void addDatabaseRows(QList<AboutRow> &rows, const AboutSources &sources)
{
    Tdm &dm = *sources.dm;
    // All queries run before the first append, so a failing one adds no database rows at all and
    // leaves the tool rows intact.
    const std::optional<QString> version = HighestVersionText(dm);
    if (!version)
        return;
    const auto count = scalar(dm, QStringLiteral("SELECT COUNT(*) FROM ProgStatus"));
    if (!count)
        return;
    const auto maxId = scalar(dm, QStringLiteral("SELECT MAX(ID) FROM ProgStatus"));
    if (!maxId)
        return;
    // MAX over an empty table is NULL, which converts to 0. The date query is then skipped and the
    // row reads "(Max ID= 0)".
    const qint64 id = maxId->toLongLong();
    QDateTime lastUpdate;
    if (id > 0) {
        const auto updated = scalar(dm, QStringLiteral("SELECT Update_Date FROM ProgStatus WHERE ID = ?"), id);
        if (!updated)
            return;
        lastUpdate = RecordText::readDateTime(*updated).value_or(QDateTime());
    }
    rows.append({QStringLiteral("Interface Database"),
                 QStringLiteral("Version ") + *version + QStringLiteral(" (Record Count=") +
                     QString::number(count->toLongLong()) + QLatin1Char(')'),
                 databaseFile(dm)});
    rows.append({QString(), QStringLiteral("(Max ID= ") + QString::number(id) + QLatin1Char(')'), QString()});
    // Later than the zero date of the stored dates (30 December 1899).
    if (lastUpdate.isValid() && lastUpdate > QDateTime(QDate(1899, 12, 30), QTime(0, 0)))
        rows.append({QString(),
                     QStringLiteral("(Last Updated=") + sources.formats.dateTimeText(lastUpdate) + QLatin1Char(')'),
                     QString()});
}

} // namespace

AboutSources AboutSources::fromSystem(Tdm *dm, int libraryCount)
{
    const ToolFolders folders = ToolFolders::fromSystem();
    AboutSources s;
    s.vatools = FindVATools(folders);
    s.corvane = FindCorvane(folders);
    s.ferrier = FindFerrier(folders);
    s.consoleQDK = FindConsoleQDK(folders);
    s.sieve = FindSieve(folders);
    s.cryptoLibrary = loadedSodiumFile();
    s.cryptoVersion = QStringLiteral("Version ") + QString::fromLatin1(sodium_version_string());
    s.libraryCount = libraryCount;
    s.dm = dm;
    return s;
}

namespace AboutState {

Picture pictureFor(const QString &name)
{
    if (name == QLatin1String("Corvane"))
        return Picture::Corvane;
    if (name == QLatin1String("Vantora Development Suite"))
        return Picture::VATools;
    return Picture::Name;
}

QList<AboutRow> GetInstalledProducts(const AboutSources &sources)
{
    QList<AboutRow> rows;
    if (exists(sources.vatools)) {
        addTool(rows, QStringLiteral("VATools"), sources.vatools);
        if (sources.libraryCount > 0)
            rows.append({QString(), QStringLiteral("Device libraries loaded=") + QString::number(sources.libraryCount),
                         QString()});
    }
    if (exists(sources.corvane)) {
        addTool(rows, QStringLiteral("Corvane"), sources.corvane);
        // Nested on purpose of output: the crypto row appears only beneath an existing Corvane
        // row.
        if (exists(sources.cryptoLibrary))
            rows.append({QStringLiteral("Sigma S2 crypto DLL"), sources.cryptoVersion,
                         sources.cryptoLibrary});
    }
    if (exists(sources.ferrier))
        addTool(rows, QStringLiteral("Ferrier"), sources.ferrier);
    if (exists(sources.consoleQDK))
        addTool(rows, QStringLiteral("Console QDK"), sources.consoleQDK);
    if (exists(sources.sieve))
        addTool(rows, QStringLiteral("Sieve QDK"), sources.sieve);
    if (sources.dm)
        addDatabaseRows(rows, sources);
    return rows;
}

QString contactHtml(const QString &text)
{
    static const QRegularExpression address(
        QStringLiteral("(?<![\\w/.@])(?:https://|www\\.)[^\\s<>\"]*[^\\s<>\".,;:!?)\\]']"),
        QRegularExpression::CaseInsensitiveOption);
    QString html;
    qsizetype at = 0;
    for (auto it = address.globalMatch(text); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        // Pieces are escaped one by one after matching; escaping the whole text first would put
        // entities such as &quot; into the addresses.
        html += text.mid(at, m.capturedStart() - at).toHtmlEscaped();
        const QString shown = m.captured();
        const QString target = shown.startsWith(QLatin1String("www."), Qt::CaseInsensitive)
                                   ? QStringLiteral("https://") + shown
                                   : shown;
        // The two-argument arg() fills both places in one pass, so a percent sequence inside an
        // address is not taken for a placeholder.
        html += QStringLiteral("<a href=\"%1\">%2</a>").arg(target.toHtmlEscaped(), shown.toHtmlEscaped());
        at = m.capturedEnd();
    }
    html += text.mid(at).toHtmlEscaped();
    // Done after escaping, or the tags themselves would be escaped. Matches hold no whitespace, so
    // no tag lands inside an href.
    html.replace(QLatin1Char('\n'), QStringLiteral("<br>"));
    return html;
}

bool mayOpen(const QUrl &url)
{
    return isHttpsAddress(url);
}

} // namespace AboutState
