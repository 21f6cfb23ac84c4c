#pragma once
// Fetching one small file over https: the update check's information file. Only https
// addresses are fetched, certificates are checked, a redirect may only lead to another
// https address, nothing comes from or goes to a cache, and a reply larger than the cap
// or slower than the time-out is refused. The wait runs the event loop.

#include <QSslConfiguration>
#include <QString>
#include <QUrl>

// An https address with a host: the only kind fetched or handed to the browser.
bool isHttpsAddress(const QUrl &url);

class InetDownloader
{
public:
    static constexpr qint64 kDefaultMaxBytes = 1024 * 1024;
    static constexpr int kDefaultTimeoutMs = 30000;

    virtual ~InetDownloader() = default;

    // Fetches url into file (replaced whole, or left untouched on failure). False with the
    // reason in error when the address is not https, cannot be reached, is refused or
    // fails on the way, when the reply is too large, or when the file cannot be written.
    virtual bool GetInetFile(const QString &url, const QString &file, QString *error = nullptr);

    qint64 maxBytes = kDefaultMaxBytes;
    int timeoutMs = kDefaultTimeoutMs;
    // The TLS settings of every request; the system's trusted authorities by default.
    QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
};
