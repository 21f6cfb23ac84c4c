#pragma once
// Fixed text measures, so that layout checks do not depend on the installed fonts.

#include "shell/PellView.h"

class FixedPellMetrics : public PellMetrics
{
public:
    int lineHeight(int pointSize) const override { return 2 * pointSize; }
    int textWidth(const QString &text, int pointSize) const override
    {
        return int(text.size()) * pointSize / 2;
    }
};

// Lays a state out as a frame of the given size does.
inline void layOut(PellState &state, int width, int height)
{
    applyPellLayout(state, computePellLayout(PellLayoutInput::fromState(state, width, height, 17),
                                             FixedPellMetrics()));
}
