#pragma once
// The channel frame's view model beside TPell: the last layout pass, and how a pass reaches
// the channel's state. The state keeps what the engine writes; a pass only tells it the size
// mode and which controls the frame shows and enables in that mode.

#include "shell/PellLayout.h"

class PellState;

class PellView
{
public:
    // Places the controls for the input and keeps the result as the last layout.
    const PellLayoutResult &place(const PellLayoutInput &in, const PellMetrics &metrics);
    const PellLayoutResult &layout() const { return m_layout; }

private:
    PellLayoutResult m_layout;
};

// Gives the state the size mode of a layout pass, then the shown and enabled states the
// pass decides for its controls.
void applyPellLayout(PellState &state, const PellLayoutResult &layout);
