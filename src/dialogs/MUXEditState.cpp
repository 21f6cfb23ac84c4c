/*
 * Keeps a type index and two flags per channel, shown and checked; a channel counts as enabled
 * only when both hold. Picking a type changes the index alone, so SetMUXCount must run afterwards
 * to fit the shown flags to it.
 */
#include "dialogs/MUXEditState.h"

const QStringList &MUXEditState::typeItems()
{
    static const QStringList items{QStringLiteral("Wren-MUX2"), QStringLiteral("Wren-MUX4"),
                                   QStringLiteral("Wren-MUX8")};
    return items;
}

MUXEditState::MUXEditState()
{
    SetMUXCount(8);
}

void MUXEditState::SetMUXCount(int count)
{
    m_typeItem = count == 2 ? 0 : count == 4 ? 1 : 2;
    // For count 4, n = 3 and 4 pass count > 2, while 5 to 8 fail count > 4. Check marks stay
    // untouched, so they count again once a larger type shows their boxes.
    for (int n = 1; n <= ChannelCount; ++n)
        m_visible[n - 1] = n <= 2 || (n <= 4 ? count > 2 : count > 4);
}

int MUXEditState::GetMUXCount() const
{
    switch (m_typeItem) {
    case 0:
        return 2;
    case 1:
        return 4;
    default:
        return 8;
    }
}

bool MUXEditState::GetChannelEnabled(int n) const
{
    return validChannel(n) && m_visible[n - 1] && m_checked[n - 1];
}

void MUXEditState::SetChannelEnabled(int n, bool enabled)
{
    if (validChannel(n))
        m_checked[n - 1] = enabled;
}

bool MUXEditState::selectTypeItem(int item)
{
    if (!m_allowTypeChange || item < 0 || item >= typeItems().size())
        return false;
    m_typeItem = item;
    return true;
}

bool MUXEditState::isChannelVisible(int n) const
{
    return validChannel(n) && m_visible[n - 1];
}

bool MUXEditState::isChannelChecked(int n) const
{
    return validChannel(n) && m_checked[n - 1];
}
