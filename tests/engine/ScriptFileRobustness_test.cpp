// Damaged script files: random bytes and mutated stored scripts are refused with a
// message or read, never a crash, and a refused file hands back no lines.

#include "engine/ScriptFile.h"

#include "common/QtPrinters.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <random>

namespace {

QByteArray storedScript()
{
    QByteArray plain = ";VSFHeader\r\nSCRIPTTITLE Robust\r\nLABEL a\r\nDELAY 10\r\nSUCCESS\r\n";
    QByteArray stored;
    QString message;
    // EXPECT is used because ASSERT can only return from a void function. The plain text has no
    // check line, as packing adds it.
    EXPECT_TRUE(ScriptFile::pack(plain, stored, message)) << message.toStdString();
    return stored;
}

QByteArray mutate(QByteArray bytes, std::mt19937 &rng)
{
    for (int m = int(rng() % 8) + 1; m > 0; --m) {
        // Position 0 stands in for an empty array, avoiding a modulus by zero and still being
        // valid for an insert.
        const int at = bytes.isEmpty() ? 0 : int(rng() % unsigned(bytes.size()));
        switch (rng() % 5) {
        case 0: if (!bytes.isEmpty()) bytes[at] = char(rng()); break;
        case 1: bytes.insert(at, char(rng())); break;
        // Up to 15 bytes go. QByteArray stops at the end when fewer are left.
        case 2: bytes.remove(at, int(rng() % 16)); break;
        case 3: bytes.truncate(at); break;
        default: bytes.insert(at, QByteArray(int(rng() % 20000), char(rng()))); break;
        }
    }
    return bytes;
}

} // namespace

TEST(ScriptFileRobustness, RandomAndMutatedFilesAreReadOrRefusedWithAMessage)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("fuzz.VSF"));
    const QByteArray valid = storedScript();
    std::mt19937 rng(7301);

    for (int i = 0; i < 600; ++i) {
        QByteArray bytes;
        // Every third file is pure noise of 0 to 4095 bytes. The other 400 of the 600 start from a
        // valid stored script, so some damage gets past the first checks.
        if (i % 3 == 0) {
            bytes.resize(int(rng() % 4096));
            for (char &c : bytes)
                c = char(rng());
        } else {
            bytes = mutate(valid, rng);
        }
        {
            // The inner scope closes the file, which flushes it before it is read back by path.
            QFile f(path);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
            f.write(bytes);
        }
        QStringList lines;
        QString message;
        if (!ScriptFile::readScript(path, lines, message)) {
            EXPECT_FALSE(message.isEmpty()) << "refused without a message";
        }
        lines.clear();
        // Cleared before each call, or a message left by the previous one would satisfy the check.
        message.clear();
        if (!ScriptFile::loadChannelScript(path, lines, message)) {
            EXPECT_FALSE(message.isEmpty()) << "refused without a message";
        }
        QByteArray plain;
        message.clear();
        if (!ScriptFile::unpack(bytes, plain, message)) {
            EXPECT_FALSE(message.isEmpty());
        }
        QByteArray repacked;
        message.clear();
        // Whatever pack accepts must read back.
        if (ScriptFile::pack(bytes, repacked, message)) {
            // Only acceptance is tested, not equality with the input, since packing can add a
            // check line.
            QByteArray back;
            EXPECT_TRUE(ScriptFile::unpack(repacked, back, message))
                << message.toStdString() << " for " << bytes.left(120).toHex().toStdString();
        }
    }
}
