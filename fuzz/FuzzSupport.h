#pragma once
// What every fuzz target shares: one Qt application for the whole run, a private home in
// which no COM or LPT name leads to a device, a reader that takes the input apart, and the
// oracle's check, which stops the run on a wrong result exactly as a crash would.
//
// A target is one file fuzz/<name>_fuzz.cpp defining LLVMFuzzerTestOneInput, with its seed
// corpus in fuzz/corpus/<name>/ and its findings in fuzz/regressions/<name>/.

#include <QByteArray>
#include <QString>

#include <cstddef>
#include <cstdint>
#include <initializer_list>

namespace Fuzz {

// Sets up Qt and the private home once; every target calls it first.
void initialise();
// A folder of the run's own, emptied of nothing: targets make their files below it.
QString scratchFolder();

// Each byte as one character of alphabet (its value modulo the alphabet's length), so that
// a target reaches texts of a given kind without the fuzzer having to find them.
QString fromAlphabet(const QByteArray &bytes, QLatin1String alphabet);
// The same with words: each byte picks one piece, so that a target reaches the keywords of
// a format without the fuzzer having to spell them.
QString fromPieces(const QByteArray &bytes, std::initializer_list<QLatin1String> pieces);

// Reports a failed oracle with what it was given and ends the process like a crash.
[[noreturn]] void fail(const char *condition, const char *file, int line, const QByteArray &detail);

// Takes an input apart front to back; past its end every read gives zeros.
class Input
{
public:
    Input(const std::uint8_t *data, std::size_t size)
        : m_bytes(reinterpret_cast<const char *>(data), qsizetype(size)) {}

    bool atEnd() const { return m_at >= m_bytes.size(); }
    std::uint8_t byte() { return atEnd() ? 0 : std::uint8_t(m_bytes.at(m_at++)); }
    // A little-endian 16-bit number.
    int word() { const int low = byte(); return low | byte() << 8; }
    QByteArray take(qsizetype n)
    {
        const QByteArray out = m_bytes.mid(m_at, n);
        m_at += out.size();
        return out;
    }
    QByteArray rest() { return take(m_bytes.size()); }
    // A chunk preceded by its length (two bytes, below limit).
    QByteArray chunk(int limit) { return take(word() % limit); }

private:
    QByteArray m_bytes;
    qsizetype m_at = 0;
};

} // namespace Fuzz

#define FUZZ_CHECK(condition, detail)                                                              \
    do {                                                                                           \
        if (!(condition))                                                                          \
            ::Fuzz::fail(#condition, __FILE__, __LINE__, (detail));                                \
    } while (false)
