#pragma once
// Where the maker's other programs beside this one are looked for (the upload tool
// Ferrier, VATools, ConsoleQDK, the database explorer Sieve, Corvane itself).
//
// Each Find* tries its folders in order and returns the first file that exists, found
// without regard to case, else its last candidate. Names carry no ".exe". A folder that is
// not known (no "InstallDir" or "DatabaseDir" stored) gives no candidate; the shared
// application-data folder is never searched, since every user can write there.

#include <QString>

// The folders the tools are looked for in.
struct ToolFolders
{
    QString program;  // the running program's folder
    QString parent;   // the folder above it
    QString install;  // "InstallDir" of Software\Vantora in the local machine's hive
    QString database; // "DatabaseDir" of the same key

    static ToolFolders fromSystem();
};

// "InstallDir" without a trailing separator; empty when not stored.
QString GetInstallDir();
// "DatabaseDir" with a trailing separator; empty when not stored.
QString GetDatabaseInstallDir();

QString FindFerrier(const ToolFolders &folders);
QString FindVATools(const ToolFolders &folders);
QString FindConsoleQDK(const ToolFolders &folders);
QString FindCorvane(const ToolFolders &folders);
QString FindSieve(const ToolFolders &folders);
