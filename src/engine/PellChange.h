#pragma once
// Used only by the files that implement PellState.

#include "engine/PellState.h"

// Leading and trailing blanks and control characters, as the frame's texts are trimmed.
inline QString trimControls(const QString &s)
{
    qsizetype b = 0;
    qsizetype e = s.size();
    while (b < e && s.at(b).unicode() <= 0x20)
        ++b;
    while (e > b && s.at(e - 1).unicode() <= 0x20)
        --e;
    return s.mid(b, e - b);
}

// Gathers the changes of one outer operation so that the widget redraws once, however
// deep the rules call each other.
class PellChange
{
public:
    explicit PellChange(PellState &state) : m_state(state)
    {
        ++m_state.m_depth;
        m_state.m_dirty = true;
    }
    ~PellChange()
    {
        if (--m_state.m_depth == 0 && m_state.m_dirty) {
            m_state.m_dirty = false;
            if (m_state.m_changeObserver)
                m_state.m_changeObserver();
        }
    }
    PellChange(const PellChange &) = delete;
    PellChange &operator=(const PellChange &) = delete;

private:
    PellState &m_state;
};
