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
// exist, resolved against the current folder; else empty. The program refuses such an
// argument before it starts; this is for a file gone between that check and the start.
QString missingConfigurationArgument(const QStringList &arguments);
// Why the first argument is refused, or empty when it names a configuration or names no file
// and no ".KFG". A ".KFG" that cannot be read ("<name> cannot be read: " and why: no such
// file, a folder, a link to no file, a pipe or device, no permission) is refused, so that
// the station never starts on another configuration than the one it was given; a pipe is
// not waited on. Otherwise why it is no station configuration ("<name> is not a station
// configuration: " and the reason): its name decides first, since the station loads
// "<base>.KFG" beside it and any other name would load another file; then its text: one the
// configuration's reader cannot read (empty, UTF-16, binary), or one that holds no
// [section], is no configuration either.
QString refusedConfiguration(const QStringList &arguments);

} // namespace CommandLine
