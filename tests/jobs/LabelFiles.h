#pragma once
// Files for label printing tests: a private folder with the script folder, templates and a
// port file, and a working copy of the configuration holding the printing options.

#include "engine/BrixScript.h"
#include "platform/IniFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

namespace labeltest {

class LabelFiles
{
public:
    LabelFiles() : config(std::make_unique<IniFile>(dir.filePath(QStringLiteral("station.KF~")))) {}

    // Points the engine at the folder: scripts in "scripts", the printer port is the file
    // "port.out", printing is on with a Zebra printer.
    void attach(TBrixScript &engine)
    {
        QDir().mkpath(path(QStringLiteral("scripts")));
        engine.ScriptPath = path(QStringLiteral("scripts"));
        engine.SetGlobalDataInifile(config.get());
        option(QStringLiteral("Printing"), QStringLiteral("1"));
        option(QStringLiteral("Parallel Port"), port());
    }

    void option(const QString &key, const QString &value)
    {
        ASSERT_TRUE(config->WriteString(QStringLiteral("Global Options"), key, value));
    }

    QString path(const QString &relative) const { return dir.filePath(relative); }
    QString port() const { return path(QStringLiteral("port.out")); }

    QString write(const QString &relative, const QByteArray &bytes) const
    {
        const QString file = path(relative);
        QDir().mkpath(QFileInfo(file).path());
        QFile f(file);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate)) << file.toStdString();
        f.write(bytes);
        return file;
    }

    static QByteArray read(const QString &file)
    {
        QFile f(file);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

    // What reached the port so far; the next print starts afresh.
    QByteArray takePort() const
    {
        const QByteArray bytes = read(port());
        QFile::remove(port());
        return bytes;
    }

    QTemporaryDir dir;
    std::unique_ptr<IniFile> config;
};

} // namespace labeltest
