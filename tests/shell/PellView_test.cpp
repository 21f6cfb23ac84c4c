#include "shell/PellView.h"

#include "PellTestSupport.h"

#include <gtest/gtest.h>

namespace {

// A relayout keeps Abort usable on a running channel, record or not, and gives it back to
// none whose connection state took it away (aborting, or its unit ended).
TEST(PellView, RelayoutKeepsAbortUsableOnARunningChannelOnly)
{
    struct Case
    {
        TConnectionState state;
        int id;
        bool abortEnabled;
    };
    const Case cases[] = {
        {csAbort, -1, true},     {csAbort, 12, true},    {csAborting, -1, false},
        {csAborting, 12, false}, {csConnect, -1, false}, {csDisconnect, 12, false},
    };
    for (const Case &c : cases) {
        PellState s;
        s.SetId(c.id);
        s.SetConnectionState(c.state);
        layOut(s, 420, 460);
        EXPECT_EQ(s.btnAbort.enabled, c.abortEnabled) << c.state << " id " << c.id;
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
