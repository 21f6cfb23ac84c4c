#pragma once
// Where the program keeps its files on Linux, and how names that come from scripts,
// records and configurations (with '\' and any letter case) find files.

#include <QString>

namespace Paths {

// $XDG_DATA_HOME/Vantora/Corvane, made on first use.
QString userDataFolder();
// /var/lib/Vantora where it is writable, else the per-user data folder.
QString allUsersDataFolder();
// The folder of the running program, and the folder above it (Vantora.ini lives there).
QString programFolder();
QString programParentFolder();

// Joins name to folder unless name is absolute; '\' becomes '/'.
QString resolveIn(const QString &folder, const QString &name);
// Like resolveIn, and then finds an existing file or folder without regard to the case of
// each path element. Returns the path as it exists, or the joined path when none does.
QString findFile(const QString &folder, const QString &name);
// True when name is a bare file name: no separator, not "." or "..", not empty.
bool isPlainFileName(const QString &name);
// True when path lies inside folder (after resolving "." and "..").
bool isInside(const QString &folder, const QString &path);

} // namespace Paths
