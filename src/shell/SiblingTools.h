#pragma once
// Starting the maker's other programs beside this one and waiting for them; where each is
// looked for is platform/ToolLocations.h.

#include "platform/ToolLocations.h"

#include <QString>
#include <QStringList>

// Starts the program with the arguments (each one argument, no shell), its own folder as
// the working folder and no input, and waits for it to end while the event loop runs.
// True when it ran and ended; false with the reason in error when it could not be started
// or the wait was cut short.
bool ExecuteAndWait(const QString &exePath, const QStringList &arguments, QString *error);
