/*
 * Wraps QCryptographicHash so that bytes from arrays or a stream feed one running digest, which
 * final turns into text.
 */
#include "formats/Sha1.h"

#include <QIODevice>


namespace {

constexpr qint64 BlockSize = 64;

} // namespace

void SHA1::update(const QByteArray &bytes)
{
    m_hash.addData(bytes);
}

void SHA1::update(QIODevice &stream)
{
    for (;;) {
        const QByteArray block = stream.read(BlockSize);
        if (block.isEmpty())
            break;
        m_hash.addData(block);
    }
}

QString SHA1::final()
{
    const QString digest = QString::fromLatin1(m_hash.result().toHex());
    // Reading the result leaves the hash as it was, so without the reset the next digest would
    // include these bytes too.
    m_hash.reset();
    return digest;
}

QString sha1(const QByteArray &bytes)
{
    SHA1 digest;
    digest.update(bytes);
    return digest.final();
}
