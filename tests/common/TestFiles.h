#pragma once
// Files a test writes into its own folder.

#include <QDir>
#include <QFile>
#include <QString>

#include <gtest/gtest.h>

// Writes bytes as folder/name and gives the file's path; a file that cannot be written
// fails the test.
inline QString writeTestFile(const QString &folder, const QString &name, const QByteArray &bytes)
{
    QFile out(QDir(folder).filePath(name));
    EXPECT_TRUE(out.open(QIODevice::WriteOnly)) << out.fileName().toStdString();
    EXPECT_EQ(out.write(bytes), bytes.size()) << out.fileName().toStdString();
    return out.fileName();
}
