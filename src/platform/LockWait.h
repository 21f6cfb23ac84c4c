#pragma once
// Waiting for a lock that another process holds, on the thread that runs the channels. The
// lock is tried, and while another holder has it, tried again every few milliseconds up to a
// bound: never a wait without end, which a holder that stopped (a frozen process, a paused
// machine, a PC gone while the server keeps its session) would make of every waiter's.
// A lock whose wait ran out is tried only once at each later wait, until it is had again: a
// holder that stopped costs its waiters one bound, not one at every look.
// No event is handled meanwhile: the locks waited for so are held for a few file or database
// operations and the bound is short, so nothing need happen during the wait, and nothing of
// the program (a timer, an action, a signal's close) runs in the middle of the reads, writes,
// openings and constructions that take them. The window is drawn again once the wait is over.

#include <QString>

#include <functional>

namespace LockWait {

enum class Try { Had, Busy, Failed };

// Runs attempt until it gives Had or Failed, or Busy past boundMs; lock names the lock (the
// same name for every wait on it). The last attempt's outcome.
Try wait(const QString &lock, int boundMs, int pauseMs, const std::function<Try()> &attempt);

// Whether the last wait on that lock ran out.
bool stuck(const QString &lock);

} // namespace LockWait
