// The https fetch of the update check against a local TLS server on 127.0.0.1: what it
// fetches and what it refuses (plain http, an untrusted certificate, a redirect away from
// https, a reply over the cap, an error status), and that a refused fetch leaves the file.

#include "platform/InetFile.h"

#include "common/QtPrinters.h"

#include <QFile>
#include <QFileInfo>
#include <QSslCertificate>
#include <QSslKey>
#include <QSslServer>
#include <QSslSocket>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>

namespace {

// Resolves the name against this source file's own folder, so the tests need the source tree at
// the path the compiler recorded in __FILE__. A file that cannot be opened gives empty bytes,
// which become a null certificate and stop the tests in SetUp.
QByteArray fixture(const char *name)
{
    QFile f(QFileInfo(QStringLiteral(__FILE__)).absolutePath() + QStringLiteral("/tls/") + QLatin1String(name));
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Answers every request with what respond makes of its path.
class LocalHttps
{
public:
    // The TLS configuration is set before listen, so that no connection can arrive without the
    // certificate. No port is passed, so the system picks a free one and url() asks the server for
    // it.
    explicit LocalHttps(std::function<QByteArray(const QByteArray &path)> respond) : m_respond(std::move(respond))
    {
        QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
        tls.setLocalCertificate(certificate());
        tls.setPrivateKey(QSslKey(fixture("local-key.pem"), QSsl::Ec));
        m_server.setSslConfiguration(tls);
        // One signal may stand for several waiting connections, so the loop drains the queue. The
        // cast holds because QSslServer queues QSslSocket objects. The server lives in the test's
        // own thread, so these handlers run only while that thread processes events, that is
        // during the fetch.
        QObject::connect(&m_server, &QTcpServer::pendingConnectionAvailable, [this] {
            while (QTcpSocket *socket = m_server.nextPendingConnection())
                serve(static_cast<QSslSocket *>(socket));
        });
        m_ok = m_server.listen(QHostAddress::LocalHost);
    }

    static QSslCertificate certificate() { return QSslCertificate(fixture("local-cert.pem")); }
    bool ok() const { return m_ok; }
    QString url(const char *path) const
    {
        return QStringLiteral("https://127.0.0.1:%1%2").arg(m_server.serverPort()).arg(QLatin1String(path));
    }
    QByteArray lastRequest() const { return m_lastRequest; }

private:
    void serve(QSslSocket *socket)
    {
        // A request may arrive in several pieces, so each socket gets its own buffer, which
        // outlives this call and goes when the socket is destroyed.
        auto *received = new QByteArray;
        QObject::connect(socket, &QObject::destroyed, [received] { delete received; });
        QObject::connect(socket, &QSslSocket::readyRead, socket, [this, socket, received] {
            *received += socket->readAll();
            if (!received->contains("\r\n\r\n"))
                return;
            m_lastRequest = *received;
            // "GET /big HTTP/1.1" split at the spaces has "/big" at index 1. value() gives an
            // empty path if there is no such part, which server() answers with a 404.
            const QByteArray path = received->split(' ').value(1);
            socket->write(m_respond(path));
            // Closing still sends what write has queued. For a reply without Content-Length the
            // close is also what marks the end of the body.
            socket->disconnectFromHost();
        });
        QObject::connect(socket, &QSslSocket::disconnected, socket, &QObject::deleteLater);
    }

    std::function<QByteArray(const QByteArray &)> m_respond;
    QSslServer m_server;
    QByteArray m_lastRequest;
    bool m_ok = false;
};

// With withLength false the size is not announced, so a client can find out that the body is too
// long only while receiving it. The text in extra must be complete header lines, each with its own
// CR LF.
QByteArray response(const QByteArray &status, const QByteArray &body, bool withLength = true,
                    const QByteArray &extra = {})
{
    QByteArray r = "HTTP/1.1 " + status + "\r\nConnection: close\r\n" + extra;
    if (withLength)
        r += "Content-Length: " + QByteArray::number(body.size()) + "\r\n";
    return r + "\r\n" + body;
}

class InetFile : public ::testing::Test
{
protected:
    // An ASSERT that fails here keeps the test body from running. The downloader's authorities are
    // replaced by the local certificate alone, and the target starts as "before", the mark by
    // which a test sees that a refused fetch did not touch it.
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        ASSERT_TRUE(QSslSocket::supportsSsl());
        ASSERT_FALSE(LocalHttps::certificate().isNull());
        trusting.tls.setCaCertificates({LocalHttps::certificate()});
        trusting.timeoutMs = 5000;
        QFile f(target);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("before");
    }

    QByteArray targetBytes() const
    {
        QFile f(target);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
    }

    // The order of the members matters: target is initialised from dir, so dir has to be declared
    // first.
    QTemporaryDir dir;
    QString target = dir.filePath(QStringLiteral("Vantora.ini"));
    InetDownloader trusting;
};

// One byte over the cap, the smallest body that has to be refused; "/exact" serves the largest
// that is taken.
const QByteArray kBig(InetDownloader::kDefaultMaxBytes + 1, 'x');

// The object must be built directly in the caller's variable, as returning a temporary does: the
// server inside it cannot be copied, and its connection handler has captured this.
LocalHttps server()
{
    return LocalHttps([](const QByteArray &path) -> QByteArray {
        if (path == "/Vantora.ini")
            return response("200 OK", "[History]\r\nVersion=7\r\n");
        if (path == "/big")
            return response("200 OK", kBig);
        if (path == "/big-unannounced")
            return response("200 OK", kBig, false);
        if (path == "/exact")
            return response("200 OK", QByteArray(InetDownloader::kDefaultMaxBytes, 'y'));
        if (path == "/to-http")
            return response("302 Found", {}, true, "Location: http://127.0.0.1:1/Vantora.ini\r\n");
        if (path == "/to-https")
            return response("302 Found", {}, true, "Location: /Vantora.ini\r\n");
        return response("404 Not Found", "no");
    });
}

TEST_F(InetFile, FetchesAnHttpsPageWithoutACacheAsVATools)
{
    LocalHttps https = server();
    ASSERT_TRUE(https.ok());
    QString error;
    ASSERT_TRUE(trusting.GetInetFile(https.url("/Vantora.ini"), target, &error)) << error.toStdString();
    EXPECT_EQ(targetBytes(), QByteArray("[History]\r\nVersion=7\r\n"));
    // Read before the next fetch replaces it. Header names have no fixed case, so the whole
    // request is lowered before the search.
    const QByteArray request = https.lastRequest().toLower();
    EXPECT_TRUE(request.contains("user-agent: vatools\r\n")) << request.constData();

    // A redirect to another https page is followed; a reply of exactly the cap is taken.
    ASSERT_TRUE(trusting.GetInetFile(https.url("/to-https"), target, &error)) << error.toStdString();
    EXPECT_EQ(targetBytes(), QByteArray("[History]\r\nVersion=7\r\n"));
    ASSERT_TRUE(trusting.GetInetFile(https.url("/exact"), target, &error)) << error.toStdString();
    EXPECT_EQ(targetBytes().size(), InetDownloader::kDefaultMaxBytes);
}

TEST_F(InetFile, RefusedFetchesLeaveTheFileAlone)
{
    LocalHttps https = server();
    ASSERT_TRUE(https.ok());
    InetDownloader systemTrust; // the system's authorities do not know the local certificate
    systemTrust.timeoutMs = 5000;
    const struct
    {
        InetDownloader *downloader;
        QString url;
        // A part of the expected error text. It shows that a case failed for its own reason and
        // not, say, because nothing answered on port 1.
        const char *reason;
    } cases[] = {
        {&trusting, QStringLiteral("http://127.0.0.1:1/Vantora.ini"), "Only https"},
        {&trusting, QStringLiteral("file:///etc/passwd"), "Only https"},
        {&trusting, QStringLiteral("https:///Vantora.ini"), "Only https"},
        {&systemTrust, https.url("/Vantora.ini"), "certificate"},
        {&trusting, https.url("/to-http"), "not https refused"},
        {&trusting, https.url("/big"), "larger than 1048576 bytes"},
        {&trusting, https.url("/big-unannounced"), "larger than 1048576 bytes"},
        {&trusting, https.url("/missing"), "Not Found"},
    };
    // The cases share one target without resetting it, so the "before" check after each one also
    // covers those that ran ahead of it.
    for (const auto &c : cases) {
        QString error;
        EXPECT_FALSE(c.downloader->GetInetFile(c.url, target, &error)) << c.url.toStdString();
        EXPECT_TRUE(error.contains(QLatin1String(c.reason))) << c.url.toStdString() << ": " << error.toStdString();
        EXPECT_EQ(targetBytes(), QByteArray("before")) << c.url.toStdString();
    }
}

TEST_F(InetFile, AnUnwritableFileIsAFailure)
{
    LocalHttps https = server();
    ASSERT_TRUE(https.ok());
    QString error;
    // The same page is fetched without trouble in the first test, so the failure has to come from
    // storing it in a folder that does not exist.
    EXPECT_FALSE(trusting.GetInetFile(https.url("/Vantora.ini"), dir.filePath(QStringLiteral("no/such/folder/x.ini")),
                                      &error));
    EXPECT_TRUE(error.startsWith(QLatin1String("Cannot write"))) << error.toStdString();
}

} // namespace
