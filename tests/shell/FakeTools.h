#pragma once
// Stand-ins for the maker's tools: small shell scripts that record how they were started.

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

namespace shelltest {

// Writes an executable /bin/sh script at path (folders made as needed).
inline void writeTool(const QString &path, const QByteArray &body, bool executable = true)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write("#!/bin/sh\n" + body);
    f.close();
    QFileDevice::Permissions p = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
    if (executable)
        p |= QFileDevice::ExeOwner;
    ASSERT_TRUE(QFile::setPermissions(path, p));
}

// A tool that appends its arguments, one a line, and a line "---" to calls.txt in its own
// folder, then runs for a while.
inline const QByteArray RecordingTool = "d=$(dirname \"$0\")\n"
                                        "printf '%s\\n' \"$@\" >> \"$d/calls.txt\"\n"
                                        "echo --- >> \"$d/calls.txt\"\n"
                                        "sleep 0.4\n";

// The calls a recording tool in folder saw, each its list of arguments.
inline QList<QStringList> recordedCalls(const QString &folder)
{
    QList<QStringList> calls;
    QFile f(folder + QStringLiteral("/calls.txt"));
    if (!f.open(QIODevice::ReadOnly))
        return calls;
    QStringList current;
    for (const QByteArray &line : f.readAll().split('\n')) {
        if (line == "---") {
            calls << current;
            current.clear();
        } else {
            current << QString::fromUtf8(line);
        }
    }
    return calls;
}

} // namespace shelltest
