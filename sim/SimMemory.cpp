/*
 * Keeps written bytes in a map of fixed-size pages, each filled with the erased value when a write
 * first touches it. Both write() and read() split their range at page boundaries; reading a page
 * that is not held yields the erased value and does not create it.
 */
#include "SimMemory.h"

#include <algorithm>

void SimMemory::write(std::uint32_t address, const QByteArray &bytes)
{
    std::uint32_t at = address;
    for (qsizetype done = 0; done < bytes.size();) {
        QByteArray &page = m_pages.try_emplace(at / PageSize, QByteArray(PageSize, char(m_erased))).first->second;
        const std::uint32_t offset = at % PageSize;
        // Ten bytes written at 0x0FFC become 4 at the end of page 0 and 6 at the start of page 1.
        const qsizetype count = std::min<qsizetype>(bytes.size() - done, PageSize - offset);
        std::copy_n(bytes.constData() + done, count, page.data() + offset);
        done += count;
        at += std::uint32_t(count); // wraps at the top of the address space
    }
}

QByteArray SimMemory::read(std::uint32_t address, int count) const
{
    // A negative count reads as zero bytes.
    QByteArray out(std::max(0, count), char(m_erased));
    std::uint32_t at = address;
    for (int done = 0; done < out.size();) {
        const std::uint32_t offset = at % PageSize;
        const int n = int(std::min<qsizetype>(out.size() - done, PageSize - offset));
        if (const auto page = m_pages.find(at / PageSize); page != m_pages.end())
            std::copy_n(page->second.constData() + offset, n, out.data() + done);
        done += n;
        at += std::uint32_t(n);
    }
    return out;
}

std::uint8_t SimMemory::at(std::uint32_t address) const
{
    const auto page = m_pages.find(address / PageSize);
    return page == m_pages.end() ? m_erased : std::uint8_t(page->second[address % PageSize]);
}
