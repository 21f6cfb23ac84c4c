#include "shell/PellView.h"

#include "PellTestSupport.h"

#include <gtest/gtest.h>

namespace {

// A relayout leaves Abort to the unit: enabled exactly while the channel's unit is under way
// and not yet being aborted, record or not, whatever the connection state shows.
TEST(PellView, RelayoutKeepsAbortUsableOnARunningChannelOnly)
{
    struct Case
    {
        TConnectionState state;
        int id;
        bool underWay;
        bool abortEnabled;
    };
    const Case cases[] = {
        {csAbort, -1, true, true},      {csAbort, 12, true, true},       {csConnect, -1, true, true},
        {csAborting, -1, true, false},  {csAborting, 12, true, false},   {csConnect, -1, false, false},
        {csDisconnect, 12, false, false}, {csAbort, 12, false, false},
    };
    for (const Case &c : cases) {
        PellState s;
        s.SetId(c.id);
        s.SetConnectionState(c.state);
        s.SetUnitUnderWay(c.underWay);
        layOut(s, 420, 460);
        EXPECT_EQ(s.btnAbort.enabled, c.abortEnabled) << c.state << " id " << c.id << " under way " << c.underWay;
    }
}

TEST(PellView, LayoutKeepsTheDisabledFramesPicturesHidden)
{
    PellState s;
    s.SetFrameEnabled(false);
    layOut(s, 420, 460);
    EXPECT_FALSE(s.Image1.visible);
    EXPECT_FALSE(s.Image2.visible);
    s.SetFrameEnabled(true);
    EXPECT_TRUE(s.Image1.visible);
}

} // namespace
