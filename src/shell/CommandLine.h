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
// Why the file the first argument names is no station configuration ("<name> is not a station
// configuration: " and the reason), or empty when it is one or names no file. Its name
// decides first: the station loads "<base>.KFG" beside it, so any other name would load
// another file. Then its text: one the configuration's reader cannot read (empty, UTF-16,
// binary), or one that holds no [section], is no configuration either.
QString refusedConfiguration(const QStringList &arguments);

} // namespace CommandLine
