#pragma once
// A change a file refused, made by a user in a dialog: the control is put back and the
// operator is told why once the event that made the change has returned. Putting it back may
// rebuild the very widget whose key, click or focus change made the change, and a message box
// opened inside that event would let Qt go on delivering it to a widget that is gone; so both
// wait until the event loop runs again. Refusals that come together (several edits committed
// as a dialog saves or closes) are put back together, and each distinct message is shown
// once, as an error.

#include <QString>

#include <functional>

class QObject;

namespace RefusedChange {

// undo runs, and the message is shown, only while context (when given) lives; one undo a
// context is kept until the queue runs.
void report(QObject *context, const QString &message, const std::function<void()> &undo = {});

} // namespace RefusedChange
