#include "dialogs/RefusedChange.h"

#include "platform/EventWait.h"
#include "platform/OperatorPrompts.h"

#include <QCoreApplication>
#include <QPointer>
#include <QStringList>

#include <algorithm>
#include <vector>

namespace {

struct Undo
{
    QPointer<QObject> context;
    std::function<void()> run;
};

struct Message
{
    bool ownContext;
    QPointer<QObject> context;
    QString text;
};

struct Queue
{
    std::vector<Undo> undos;
    std::vector<Message> messages;
    bool scheduled = false;
};

Queue &queue()
{
    static Queue q;
    return q;
}

void runQueue()
{
    // What an undo or a box reports meanwhile is queued anew.
    Queue &q = queue();
    std::vector<Undo> undos;
    std::vector<Message> messages;
    undos.swap(q.undos);
    messages.swap(q.messages);
    q.scheduled = false;
    for (const Undo &u : undos)
        if (u.context && u.run)
            u.run();
    // A dialog gone meanwhile takes its refusals with it.
    QStringList shown;
    for (const Message &m : messages) {
        if ((m.ownContext && !m.context) || shown.contains(m.text))
            continue;
        shown << m.text;
        OperatorPrompts::instance().message(m.text, OperatorPrompts::MessageType::Error, OperatorPrompts::Ok);
    }
}

} // namespace

void RefusedChange::report(QObject *context, const QString &message, const std::function<void()> &undo)
{
    Queue &q = queue();
    if (undo && std::none_of(q.undos.begin(), q.undos.end(), [context](const Undo &u) { return u.context == context; }))
        q.undos.push_back({context, undo});
    q.messages.push_back({context != nullptr, context, message});
    if (q.scheduled)
        return;
    q.scheduled = true;
    // A box: inside a wait that handles events (a port test, a tick) it waits for its end.
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [] { EventWait::outside(QCoreApplication::instance(), QStringLiteral("refused change"), runQueue); },
        Qt::QueuedConnection);
}
