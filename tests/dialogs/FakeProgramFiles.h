#pragma once
// Program files for the tests of the about box and the update check: a file, and beside
// it the version text FileVersion reads ("<file>.version"), in a folder of the test's.

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QString>

#include <gtest/gtest.h>

// Writes folder/name (folders made as needed) with bytes; returns its path.
inline QString writeTestFile(const QString &folder, const QString &name, const QByteArray &bytes)
{
    const QString path = QDir(folder).filePath(name);
    EXPECT_TRUE(QDir().mkpath(QFileInfo(path).absolutePath()));
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::WriteOnly)) << path.toStdString();
    f.write(bytes);
    return path;
}

// A program file, with its version text when version is given.
inline QString writeProgramFile(const QString &folder, const QString &name, const char *version = nullptr)
{
    const QString path = writeTestFile(folder, name, "program");
    if (version)
        writeTestFile(folder, name + QStringLiteral(".version"), version);
    return path;
}
