#pragma once
// What the multiplexer channel dialog holds, without a window: the chosen multiplexer
// type, whether the supervisor may change it, and the eight channel check marks with the
// boxes that the type shows. TfMUXEdit shows this object and forwards the clicks to it.
//
// Only the boxes of the chosen type count: a hidden box keeps its check mark but reads as
// not enabled, so that a channel the programmer does not have is never run.

#include <QString>
#include <QStringList>

#include <array>

class MUXEditState
{
public:
    static constexpr int ChannelCount = 8;

    // The type list's items in order: "Wren-MUX2", "Wren-MUX4", "Wren-MUX8".
    static const QStringList &typeItems();

    // Starts as an eight-channel type with every box shown and none checked.
    MUXEditState();

    // Item 0 for 2, item 1 for 4, item 2 for any other count; boxes 3 and 4 show above 2
    // channels, boxes 5 to 8 above 4.
    void SetMUXCount(int count);
    // 2 for item 0, 4 for item 1, 8 for anything else.
    int GetMUXCount() const;

    void SetAllowTypeChange(bool allow) { m_allowTypeChange = allow; }
    bool GetAllowTypeChange() const { return m_allowTypeChange; }

    // Channels 1 to 8; any other number reads false and sets nothing. Setting marks a box
    // shown or hidden.
    bool GetChannelEnabled(int n) const;
    void SetChannelEnabled(int n, bool enabled);

    // The item the supervisor picked in the type list; cbMUXTypeChange then fits the boxes.
    // Refused (false) while the type may not be changed or for an item outside the list.
    bool selectTypeItem(int item);
    void cbMUXTypeChange() { SetMUXCount(GetMUXCount()); }

    int typeItem() const { return m_typeItem; }
    bool isChannelVisible(int n) const;
    bool isChannelChecked(int n) const;

private:
    static bool validChannel(int n) { return n >= 1 && n <= ChannelCount; }

    int m_typeItem = 2;
    bool m_allowTypeChange = false;
    std::array<bool, ChannelCount> m_checked{};
    std::array<bool, ChannelCount> m_visible{};
};
