#pragma once
// SHA-1 digests of short texts: the check digits of Z-Wave QR strings, the checksum macro
// of label templates and the QR check of the record report. The callers hash the text's
// Windows-1252 bytes and use the digest's first four digits.

#include <QByteArray>
#include <QCryptographicHash>
#include <QString>

class QIODevice;

class SHA1
{
public:
    SHA1() = default;

    void update(const QByteArray &bytes);
    // Everything the stream holds from its position to its end.
    void update(QIODevice &stream);
    // The digest of everything added, as 40 lower-case hexadecimal digits; the object then
    // starts a new computation.
    QString final();

private:
    QCryptographicHash m_hash{QCryptographicHash::Sha1};
};

// The digest of one byte string.
QString sha1(const QByteArray &bytes);

