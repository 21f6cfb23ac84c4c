#pragma once
// Fixed text measures, so that layout checks do not depend on the installed fonts.

#include "engine/PellLayout.h"

class FixedPellMetrics : public PellMetrics
{
public:
    int lineHeight(int pointSize) const override { return 2 * pointSize; }
    int textWidth(const QString &text, int pointSize) const override
    {
        return int(text.size()) * pointSize / 2;
    }
};

// Puts a state into the size mode of a frame of the given size.
inline void layOut(PellState &state, int width, int height)
{
    state.ApplyLayout(computePellLayout(PellLayoutInput::fromState(state, width, height, 17),
                                       FixedPellMetrics()));
}
