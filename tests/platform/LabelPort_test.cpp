// The label port: where the "Parallel Port" setting sends a label file's bytes.

#include "platform/LabelPort.h"

#include "platform/ComPort.h"

#include <QFile>
#include <QFileInfo>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// Bytes a printer must get exactly as they are: CR LF line ends and Windows-1252.
const QByteArray kLabel = "^XA\r\n^FD\xe9\x80?^FS\r\n^XZ\r\n";

// Gives each test its own temporary folder with a label file in it, so the ports under test can be
// plain files there. The folder and its contents go when the fixture is destroyed.
class LabelPortTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        file = write(QStringLiteral("zebra.txt"), kLabel);
    }

    QString write(const QString &name, const QByteArray &bytes)
    {
        const QString path = dir.filePath(name);
        QFile f(path);
        // A function that returns a value cannot use ASSERT_TRUE, so a failed open is only
        // recorded here.
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
        f.setPermissions(f.permissions() | QFileDevice::ExeOwner);
        return path;
    }

    static QByteArray read(const QString &path)
    {
        QFile f(path);
        // A missing file reads as empty, so a comparison with kLabel fails for it as well.
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

    QTemporaryDir dir;
    QString file;
    QString error;
};

TEST_F(LabelPortTest, DevicesAndFilesTakeTheBytesRaw)
{
    // A path is overwritten whole.
    const QString target = write(QStringLiteral("printer.out"), QByteArray(100, 'x'));
    // The target starts with 100 bytes and the label has 21, so any old bytes left behind would
    // show in the comparison.
    ASSERT_TRUE(LabelPort::copyFile(file, target, &error)) << error.toStdString();
    EXPECT_EQ(read(target), kLabel);

    // LPTn goes where [Ports] maps it; a port that is not there is not created.
    const QMap<QString, QString> saved = PortNames::map();
    QMap<QString, QString> ports = saved;
    const QString device = write(QStringLiteral("lp0"), {});
    ports.insert(QStringLiteral("LPT3"), device);
    PortNames::setMap(ports);
    // The map's key is LPT3 and the call says lpt3: the name is matched without regard to case.
    EXPECT_TRUE(LabelPort::copyFile(file, QStringLiteral("lpt3"), &error)) << error.toStdString();
    EXPECT_EQ(read(device), kLabel);
    ports.insert(QStringLiteral("LPT3"), dir.filePath(QStringLiteral("lp9")));
    PortNames::setMap(ports);
    EXPECT_FALSE(LabelPort::copyFile(file, QStringLiteral("LPT3"), &error));
    EXPECT_FALSE(QFileInfo::exists(dir.filePath(QStringLiteral("lp9"))));
    PortNames::setMap(saved);

    for (const char *port : {"LPT0", "COM1", "printer.out", "", "/"}) {
        SCOPED_TRACE(port);
        // Cleared on each pass, since text left from the port before would satisfy the check that
        // a refusal gives a reason.
        error.clear();
        EXPECT_FALSE(LabelPort::copyFile(file, QLatin1String(port), &error));
        EXPECT_FALSE(error.isEmpty());
    }
    EXPECT_FALSE(LabelPort::copyFile(dir.filePath(QStringLiteral("missing.txt")), target, &error));
}

TEST_F(LabelPortTest, CupsQueuesGetTheFileThroughLpWithoutAShell)
{
    // A stand-in lp, first on the path, keeps its arguments and the file; the queue
    // "broken" makes it fail.
    const QString args = dir.filePath(QStringLiteral("args"));
    const QString data = dir.filePath(QStringLiteral("data"));
    // The script takes the label file as its fifth argument, after -d, the queue, -o and raw.
    write(QStringLiteral("lp"), "#!/bin/sh\n"
                                "printf '%s\\n' \"$@\" > '" + args.toLocal8Bit() + "'\n"
                                "cat \"$5\" > '" + data.toLocal8Bit() + "'\n"
                                "[ \"$2\" = broken ] && { echo 'lp: queue disabled'; exit 3; }\n"
                                "exit 0\n");
    const QByteArray path = qgetenv("PATH");
    // The old path stays behind the test folder because the script still needs cat from it.
    qputenv("PATH", dir.path().toLocal8Bit() + ':' + path);

    EXPECT_TRUE(LabelPort::copyFile(file, QStringLiteral("cups:Zebra GK420; rm -rf x"), &error)) << error.toStdString();
    // One argument is written per line, so the queue name with its spaces and semicolon must have
    // arrived as a single argument.
    EXPECT_EQ(read(args), "-d\nZebra GK420; rm -rf x\n-o\nraw\n" + file.toLocal8Bit() + '\n');
    EXPECT_EQ(read(data), kLabel);

    EXPECT_FALSE(LabelPort::copyFile(file, QStringLiteral("cups:broken"), &error));
    // What lp printed before its exit code 3 is passed on in the error text.
    EXPECT_TRUE(error.contains(QStringLiteral("lp: queue disabled"))) << error.toStdString();

    // With only a folder that does not exist on the path, no lp can be found, and the copy has to
    // report failure.
    qputenv("PATH", dir.filePath(QStringLiteral("nowhere")).toLocal8Bit());
    EXPECT_FALSE(LabelPort::copyFile(file, QStringLiteral("cups:Zebra"), &error));
    qputenv("PATH", path);
}

TEST_F(LabelPortTest, NetworkPrintersGetTheBytesOnTheirRawPort)
{
    QTcpServer printer;
    ASSERT_TRUE(printer.listen(QHostAddress::LocalHost));
    const QString port = QStringLiteral("tcp:127.0.0.1:%1").arg(printer.serverPort());
    // The copy finishes before the server accepts: the system completes the connection and holds
    // the bytes, so one thread can play both sides.
    ASSERT_TRUE(LabelPort::copyFile(file, port, &error)) << error.toStdString();

    ASSERT_TRUE(printer.waitForNewConnection(5000));
    QTcpSocket *peer = printer.nextPendingConnection();
    QByteArray received;
    while (peer->state() == QAbstractSocket::ConnectedState && peer->waitForReadyRead(5000))
        received += peer->readAll();
    // Picks up bytes that arrived together with the close, after which the loop ends without
    // reading again.
    received += peer->readAll();
    EXPECT_EQ(received, kLabel);

    // Nobody listening: the connection is refused.
    const quint16 closed = printer.serverPort();
    printer.close();
    EXPECT_FALSE(LabelPort::copyFile(file, QStringLiteral("tcp:127.0.0.1:%1").arg(closed), &error));
    EXPECT_FALSE(error.isEmpty());

    for (const char *bad : {"tcp:", "tcp:host:0", "tcp:host:70000", "tcp:host:x", "tcp:a:b:c", "tcp:[::1"}) {
        SCOPED_TRACE(bad);
        error.clear();
        EXPECT_FALSE(LabelPort::copyFile(file, QLatin1String(bad), &error));
        // The prefix shows that the text itself was refused, as with port 0 or 70000, outside 1 to
        // 65535, and not that a connection failed.
        EXPECT_TRUE(error.startsWith(QStringLiteral("not a host and port"))) << error.toStdString();
    }
}

} // namespace
