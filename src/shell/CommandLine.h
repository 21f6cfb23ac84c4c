#pragma once
// The station's command line: an optional configuration file as the first argument, and
// switches ("/READPROJECTSTO=<file>", "/GETPROJECTSFROM=<DB or file>", "/DONTPRINT",
// "-elevated") that the parts of the program which need them look up with FindSwitch.

#include <QString>
#include <QStringList>

namespace CommandLine {

// The first argument when it names an existing file (resolved against the current
// folder), else empty. A switch in first place is no file and is passed over here.
QString configurationArgument(const QStringList &arguments);
// The first argument when it names a configuration file (".KFG" in any case) that does not
// exist, resolved against the current folder; else empty.
QString missingConfigurationArgument(const QStringList &arguments);

} // namespace CommandLine
