#pragma once
// Checks of projects against a programmer and against their files: whether a channel's
// programmer lacks projects a script needs (and the question that offers the upload),
// whether a project file holds the project a script expects, whether a project or
// collection file passes its loader's block checks, and a project's image out of a
// collection.

#include <QByteArray>
#include <QString>

class TBrixScript;

namespace ProjectChecks {

// True when projects are missing from the channel's programmer, with the upload question
// in message; false when nothing is missing (message untouched) or the chosen collection
// does not load ("File error in " + its name). `required`: project names joined by commas,
// or empty to compare the whole chosen collection (the engine's ProjectCollection).
bool NeedToUploadCollection(TBrixScript &engine, int channel, const QString &required, QString &message);

// Whether the project file's configuration image names the expected project (upper case).
bool CheckProjectUniqueId(const QString &file, const QString &expected, QString &message);

// Whether a project file (or a ".BPC" collection) passes its loader's checks.
bool ValidateFileCRC(const QString &file, QString &message);

// The 186-byte image of the first project of the collection whose name equals `project`
// (case counts); false, image untouched, when the file does not load or has no such project.
bool GetConfigFromCollection(const QString &file, const QString &project, QByteArray &image);

} // namespace ProjectChecks
