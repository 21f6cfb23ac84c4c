/*
 * Compares the build numbers of installed tools with those in an update information file and
 * reports the result in one message box, offering a web page when something is older. The action
 * at the end stops the timers and the port, reads the database version and passes it to the check,
 * which tries to download a per-user copy of the file and picks the newer of the two. One pass
 * over the tool table then builds both the report text and the page to open. A scope guard
 * restores the cursor and timers on every way out.
 */
#include "shell/UpdateCheck.h"

#include "engine/BrixScript.h"
#include "engine/ProgrammerOps.h"
#include "platform/FileVersion.h"
#include "platform/IniFile.h"
#include "platform/InetFile.h"
#include "platform/KWMessageDlg.h"
#include "platform/Paths.h"
#include "records/VersionQuery.h"
#include "shell/MainLoop.h"
#include "shell/Startup.h"

#include <QCursor>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>

#include <optional>

namespace {

const QString kHistory = QStringLiteral("History");
const QString kVersion = QStringLiteral("Version");
const QString kUpdateLocation = QStringLiteral("UpdateLocation");
const QString kLatestVersion = QStringLiteral("LatestVersion");

struct Tool
{
    QString section;
    QString label;
    // When set, an outdated tool replaces the page to open with its own section's address, if it
    // has one; otherwise the VATools page stays.
    bool pageFromSection;
    std::function<QString(const ToolFolders &)> file;
};

// Order matters twice: it is the order of the report's rows, and when several tools are outdated
// the last one with its own page decides which page is offered. The tabs in the labels keep the
// build numbers in their columns.
const Tool kTools[] = {
    {QStringLiteral("VATools"), QStringLiteral("\nVATools\t\t"), false, &FindVATools},
    {QStringLiteral("Corvane"), QStringLiteral("\nCorvane\t\t"), true,
     [](const ToolFolders &f) { return Paths::findFile(f.program, QStringLiteral("Corvane")); }},
    {QStringLiteral("ConsoleQDK"), QStringLiteral("\nConsole QDK\t"), true,
     [](const ToolFolders &f) { return Paths::findFile(f.program, QStringLiteral("ConsoleQDK")); }},
    {QStringLiteral("Ferrier"), QStringLiteral("\nFerrier\t"), true, &FindFerrier},
};

} // namespace

UpdateCheck::UpdateCheck(InetDownloader &downloader)
    : folders(ToolFolders::fromSystem()), userCopy(defaultUserCopy()),
      openPage([](const QUrl &url) { QDesktopServices::openUrl(url); }), m_downloader(downloader)
{
}

QString UpdateCheck::defaultUserCopy()
{
    // The ".." is resolved on the text alone, so the folder need not exist yet: "/data/A/B" gives
    // "/data/A/Vantora.ini".
    return QDir::cleanPath(Paths::userDataFolder() + QStringLiteral("/../Vantora.ini"));
}

bool UpdateCheck::CheckforUpdates(const QString &databaseVersion)
{
    const QString local = Paths::findFile(folders.parent, QStringLiteral("Vantora.ini"));
    if (folders.parent.isEmpty() || !QFileInfo(local).isFile())
        return false;
    const IniFile localIni(local);
    const int localVersion = localIni.ReadInteger(kHistory, kVersion, 0);
    const QString location = localIni.ReadString(kHistory, kUpdateLocation, QString());
    // A copy left by an earlier run must go first, or a failed download would leave it to be read
    // below as if it were new.
    QFile::remove(userCopy);
    if (location.isEmpty()) {
        KWMessageDlg(QStringLiteral("Action:\tCheck for updates\nResult:\tFail\n\nThe Vantora.ini file does not contain "
                                    "a valid location to search for updates."),
                     OperatorPrompts::MessageType::Error, OperatorPrompts::Ok);
        return false;
    }

    QDir().mkpath(QFileInfo(userCopy).absolutePath());
    const bool downloaded = m_downloader.GetInetFile(location, userCopy);
    // A newer copy is read in place of the shared file, which stays as it is.
    std::optional<IniFile> copy;
    // Only a strictly higher version wins: with 12 in the shared file, a copy with 12 or without a
    // version is dropped and the shared file is used. A failed download normally ends the same
    // way, so the report can still be built.
    if (QFileInfo(userCopy).isFile()) {
        copy.emplace(userCopy);
        if (copy->ReadInteger(kHistory, kVersion, 0) <= localVersion)
            copy.reset();
    }
    const IniFile &latest = copy ? *copy : localIni;

    QString table = QStringLiteral("\t\tInstalled Build\tLatest Build");
    QString page = latest.ReadString(QStringLiteral("VATools"), kUpdateLocation, QString());
    bool updateAvailable = false;
    for (const Tool &tool : kTools) {
        const QString file = tool.file(folders);
        if (file.isEmpty() || !QFileInfo(file).isFile())
            continue;
        const int installed = tuvGetBuildNumber(file);
        const int newest = latest.ReadInteger(tool.section, kLatestVersion, 0);
        // Without both numbers there is nothing to compare.
        if (installed <= 0 || newest <= 0)
            continue;
        table += tool.label + QString::number(installed) + QStringLiteral("\t\t") + QString::number(newest);
        if (installed < newest) {
            updateAvailable = true;
            // The existence check keeps the page found so far when the section has no address.
            // With Corvane at 410 against 415 and Ferrier up to date, the page is Corvane's; if
            // Ferrier is behind too, its page replaces that one.
            if (tool.pageFromSection && latest.ValueExists(tool.section, kUpdateLocation))
                page = latest.ReadString(tool.section, kUpdateLocation, QString());
        }
    }
    if (!databaseVersion.isEmpty())
        table += QStringLiteral("\nInterface DB\t") + databaseVersion;

    if (!downloaded) {
        KWMessageDlg(QStringLiteral("Error connecting to the Vantora Website to check for updates.\n\nThe version of "
                                    "the individual Vantora component applications are detailed below:\n\n")
                         + table,
                     OperatorPrompts::MessageType::Error, OperatorPrompts::Ok);
    } else if (updateAvailable) {
        const int answer = KWMessageDlg(
            QStringLiteral("A newer version of the Vantora software is now available.\nThe version of the individual "
                           "Vantora component applications are detailed below:\n\n")
                + table + QStringLiteral(" \n\nWould you like to visit the Vantora Website to download the latest "
                                         "installation?"),
            OperatorPrompts::MessageType::Information, OperatorPrompts::Yes | OperatorPrompts::No);
        const QUrl url(page.trimmed(), QUrl::StrictMode);
        // The address comes from the file, so it must parse strictly and be https. An empty
        // openPage is skipped, as calling it would throw.
        if (answer == mrYes && isHttpsAddress(url) && openPage)
            openPage(url);
    } else {
        KWMessageDlg(QStringLiteral("No update is available, you are currently running the latest version of Vantora "
                                    "software.\n\nThe version of the individual Vantora component applications are "
                                    "detailed below:\n\n")
                         + table,
                     OperatorPrompts::MessageType::Information, OperatorPrompts::Ok);
    }
    // The object reading the copy is ended before its file is deleted; the reference latest may
    // point into it and must not be used from here on.
    copy.reset();
    QFile::remove(userCopy);
    return false;
}

void actCheckForUpdatesExecute(MainLoop &loop, UpdateCheck &check)
{
    Station &st = loop.station();
    // Override cursors need a QGuiApplication; under a plain QCoreApplication they are left alone,
    // and the guard remembers which case it was.
    const bool cursor = qobject_cast<QGuiApplication *>(QCoreApplication::instance()) != nullptr;
    if (cursor)
        QGuiApplication::setOverrideCursor(QCursor(Qt::WaitCursor));
    // Made before the timers stop, so an exception from the database query or the check also
    // brings them back. The cursor is restored even when the loop has closed, the timers are not.
    struct Restore
    {
        MainLoop &loop;
        bool cursor;
        ~Restore()
        {
            if (cursor)
                QGuiApplication::restoreOverrideCursor();
            if (loop.closed())
                return;
            loop.station().timerMain.start();
            loop.timerFlash.start();
        }
    } restore{loop, cursor};

    st.timerMain.stop();
    st.MainTimerAllowed = false;
    st.Script().programmer().CloseComPort();
    const QString databaseVersion = HighestVersionText(st.dataModule()).value_or(QString());
    check.CheckforUpdates(databaseVersion);
}
