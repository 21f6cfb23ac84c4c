#pragma once
// A target memory of a simulated programmer: as large as its 32-bit address space, holding
// only the pages that were written, reading back its erased value everywhere else.

#include <QByteArray>

#include <cstdint>
#include <map>

class SimMemory
{
public:
    explicit SimMemory(std::uint8_t erased = 0xFF) : m_erased(erased) {}

    std::uint8_t erasedValue() const { return m_erased; }
    void write(std::uint32_t address, const QByteArray &bytes);
    QByteArray read(std::uint32_t address, int count) const;
    std::uint8_t at(std::uint32_t address) const;
    // Back to the erased value everywhere.
    void erase() { m_pages.clear(); }
    // The 4 KiB pages that hold written bytes: what the memory costs, not what was written.
    std::size_t pagesHeld() const { return m_pages.size(); }

private:
    static constexpr std::uint32_t PageSize = 4096;
    std::uint8_t m_erased;
    std::map<std::uint32_t, QByteArray> m_pages; // by page number
};
