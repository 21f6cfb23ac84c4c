#pragma once
// Waits that handle the program's events, and the handlers that must not run inside one.
// Every wait that hands the thread to the event loop (a pause, a reply, a scanner, a program
// run, a download, a tick between its channels) holds a Scope for as long as it does. A
// handler that cannot run in the middle of whatever called such a wait (a close, a dialog, a
// box, a view rebuilt, a second sweep or opening) goes through outside(): at once when no wait
// is under way, else queued and run from the event loop once the outermost wait has returned.
// One queue for the whole program: a handler asked for again while it waits there runs once.

#include <QString>
#include <QStringList>

#include <functional>

class QObject;

namespace EventWait {

// Held by a wait while it handles events; Scopes nest.
class Scope
{
public:
    Scope();
    ~Scope();
    Scope(const Scope &) = delete;
    Scope &operator=(const Scope &) = delete;
};

// How many waits that handle events are under way on this thread (0: none).
int depth();

// Runs what now when no wait is under way; otherwise queues it under name (a name already
// queued keeps its place and its first handler) until the outermost wait has returned, and
// then runs it from the event loop. Nothing runs once context is gone. True when it ran now.
bool outside(QObject *context, const QString &name, std::function<void()> what);

// The program ends (a signal to end): what is queued is dropped, and nothing more is queued
// while context lives; what runs at once when no wait is under way, otherwise once the
// outermost wait has returned. A close that nobody is there to answer must not wait behind a
// dialog or a box that was put off before it.
void endWith(QObject *context, const QString &name, std::function<void()> what);

// The names queued now, in the order they will run.
QStringList queued();

} // namespace EventWait
