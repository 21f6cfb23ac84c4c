/*
 * Fetches one address through a Qt network reply, collects the body in memory and hands it to
 * AtomicFile::replace once the checks have passed. The handlers on the reply share the local
 * reason with the code after the event loop: a handler that refuses the transfer fills it in and
 * aborts. GetInetFile holds its caller while the loop runs, then reports a failure through fail.
 */
#include "platform/InetFile.h"

#include "platform/EventWait.h"
#include "platform/AtomicFile.h"

#include <QEventLoop>
#include <QLoggingCategory>
#include <QNetworkAccessManager>
#include <QNetworkProxyFactory>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSslError>
#include <QUrl>

Q_LOGGING_CATEGORY(lcInet, "corvane.inet")

namespace {

// Returns false so that a caller can report, log and leave in one return statement; with a null
// error the reason is still logged.
bool fail(QString *error, const QString &reason)
{
    if (error)
        *error = reason;
    qCWarning(lcInet).noquote() << reason;
    return false;
}

} // namespace

bool isHttpsAddress(const QUrl &url)
{
    return url.isValid() && url.scheme() == QLatin1String("https") && !url.host().isEmpty();
}

bool InetDownloader::GetInetFile(const QString &url, const QString &file, QString *error)
{
    const QUrl address(url.trimmed(), QUrl::StrictMode);
    if (!isHttpsAddress(address))
        return fail(error, QStringLiteral("Only https addresses are fetched: ") + url);

    QNetworkProxyFactory::setUseSystemConfiguration(true);
    QNetworkAccessManager manager;
    manager.setCache(nullptr);
    QNetworkRequest request(address);
    request.setHeader(QNetworkRequest::UserAgentHeader, QStringLiteral("VATools"));
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    request.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
    // With this policy a redirect waits until redirectAllowed is emitted, which the handler below
    // does for an https target.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::UserVerifiedRedirectPolicy);
    request.setMaximumRedirectsAllowed(5);
    request.setTransferTimeout(timeoutMs);
    request.setSslConfiguration(tls);

    QByteArray data;
    QString reason;
    QNetworkReply *reply = manager.get(request);
    QObject::connect(reply, &QNetworkReply::redirected, reply, [reply, &reason](const QUrl &to) {
        if (isHttpsAddress(to)) {
            emit reply->redirectAllowed();
            return;
        }
        // Set before abort, since abort finishes the reply with an error of its own and the checks
        // after the loop look at reason first.
        reason = QStringLiteral("Redirect to a page that is not https refused: ") + to.toString();
        reply->abort();
    });
    QObject::connect(reply, &QNetworkReply::readyRead, reply, [this, reply, &data, &reason] {
        data += reply->readAll();
        if (data.size() > maxBytes) {
            reason = QStringLiteral("The reply is larger than %1 bytes.").arg(maxBytes);
            reply->abort();
        }
    });
    // Refuses by the announced length; a reply without that header is caught by the running count
    // in readyRead.
    QObject::connect(reply, &QNetworkReply::metaDataChanged, reply, [this, reply, &reason] {
        const QVariant length = reply->header(QNetworkRequest::ContentLengthHeader);
        if (length.isValid() && length.toLongLong() > maxBytes) {
            reason = QStringLiteral("The reply is larger than %1 bytes.").arg(maxBytes);
            reply->abort();
        }
    });
    QEventLoop loop;
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    // A reply that has already finished does not emit finished again, so the loop would not end.
    if (!reply->isFinished()) {
        const EventWait::Scope wait;
        loop.exec(QEventLoop::ExcludeUserInputEvents);
    }
    if (reason.isEmpty() && reply->error() == QNetworkReply::NoError)
        data += reply->readAll();
    const QNetworkReply::NetworkError code = reply->error();
    const QString errorText = reply->errorString();
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    reply->deleteLater();

    if (!reason.isEmpty())
        return fail(error, reason);
    if (code != QNetworkReply::NoError)
        return fail(error, QStringLiteral("Cannot fetch %1: %2").arg(address.toDisplayString(), errorText));
    if (status != 200)
        return fail(error, QStringLiteral("Cannot fetch %1: HTTP status %2").arg(address.toDisplayString()).arg(status));
    // Bytes appended after the loop did not pass the readyRead check, so the size is compared once
    // more before the file is touched.
    if (data.size() > maxBytes)
        return fail(error, QStringLiteral("The reply is larger than %1 bytes.").arg(maxBytes));

    QString writeError;
    if (!AtomicFile::replace(file, data, &writeError))
        return fail(error, QStringLiteral("Cannot write %1: %2").arg(file, writeError));
    return true;
}
