#include "platform/EventWait.h"

#include <QCoreApplication>
#include <QLoggingCategory>
#include <QPointer>
#include <QTimer>

#include <exception>
#include <vector>

namespace {

// What is put off is debug detail, shown only when asked for
// (QT_LOGGING_RULES="corvane.platform.eventwait.debug=true"); a handler dropped or failed is not.
Q_LOGGING_CATEGORY(lcEventWait, "corvane.platform.eventwait", QtInfoMsg)

struct Queued
{
    QString name;
    QPointer<QObject> context;
    std::function<void()> what;
};

// The GUI thread's waits: the program's own code runs there alone.
struct State
{
    int depth = 0;
    std::vector<Queued> queue;
    bool released = false; // a run of the queue is posted to the event loop
    QPointer<QObject> ending; // set by endWith: nothing more is queued while it lives
};

State &state()
{
    static State s;
    return s;
}

void runQueue();

// The queue runs from the event loop, not at the end of the wait itself: there the wait's
// caller is still in the middle of its work.
void release()
{
    State &s = state();
    if (s.released || s.queue.empty() || !QCoreApplication::instance())
        return;
    s.released = true;
    QTimer::singleShot(0, QCoreApplication::instance(), runQueue);
}

void runQueue()
{
    State &s = state();
    s.released = false;
    // Taken by a wait's own event handling: the queue waits for that wait's end.
    if (s.depth > 0)
        return;
    std::vector<Queued> now;
    now.swap(s.queue);
    for (Queued &q : now) {
        if (!q.context)
            continue;
        // One handler's failure leaves the others their turn.
        try {
            q.what();
        } catch (const std::exception &e) {
            qCWarning(lcEventWait).noquote() << q.name << "failed:" << e.what();
        } catch (...) {
            qCWarning(lcEventWait).noquote() << q.name << "failed";
        }
    }
}

} // namespace

namespace EventWait {

Scope::Scope()
{
    ++state().depth;
}

Scope::~Scope()
{
    if (--state().depth == 0)
        release();
}

int depth()
{
    return state().depth;
}

bool outside(QObject *context, const QString &name, std::function<void()> what)
{
    State &s = state();
    if (s.depth == 0) {
        what();
        return true;
    }
    if (s.ending) {
        qCInfo(lcEventWait).noquote() << name << "dropped: the program ends";
        return false;
    }
    for (const Queued &q : s.queue)
        if (q.name == name)
            return false;
    qCDebug(lcEventWait).noquote() << name << "put off until the wait has returned";
    s.queue.push_back({name, context, std::move(what)});
    return false;
}

void endWith(QObject *context, const QString &name, std::function<void()> what)
{
    State &s = state();
    for (const Queued &q : s.queue)
        qCInfo(lcEventWait).noquote() << q.name << "dropped: the program ends";
    s.queue.clear();
    s.ending = context;
    if (s.depth == 0) {
        what();
        return;
    }
    qCDebug(lcEventWait).noquote() << name << "put off until the wait has returned";
    s.queue.push_back({name, context, std::move(what)});
}

QStringList queued()
{
    QStringList names;
    for (const Queued &q : state().queue)
        names << q.name;
    return names;
}

} // namespace EventWait
