#pragma once
// Help > Check for Updates: the installed builds of the maker's tools against the latest
// ones named in the update information file, a copy of Vantora.ini on the maker's server.
//
// The installed Vantora.ini (in the folder above the program's) is shared by every user
// and is never written: when the downloaded copy is newer, the latest builds and pages are
// read from the per-user copy instead, which is deleted before and after each check. Only
// https pages are opened in the browser.

#include "platform/ToolLocations.h"

#include <QString>
#include <QUrl>

#include <functional>

class InetDownloader;
class MainLoop;

class UpdateCheck
{
public:
    explicit UpdateCheck(InetDownloader &downloader);

    // The tools' folders (Vantora.ini lies in folders.parent) and the per-user copy.
    ToolFolders folders;
    QString userCopy;
    // Opens a page in the browser; only https pages reach it.
    std::function<void(const QUrl &)> openPage;

    // The per-user copy: Vantora.ini in the per-user Vantora folder.
    static QString defaultUserCopy();

    // The check and its report. True only when this instance should close for one with
    // more rights, which never happens here: the process has every right it will get.
    bool CheckforUpdates(const QString &databaseVersion);

private:
    InetDownloader &m_downloader;
};

// The Help action: the main loop and the port stop, the database version is read, the
// check runs; then the main and flash timers run again unless the window is closing. The
// port stays closed until the link's next send, and the loop stops after one more tick.
void actCheckForUpdatesExecute(MainLoop &loop, UpdateCheck &check);
