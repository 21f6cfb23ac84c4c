// Handlers put off while a wait handles events: they run from the event loop once the
// outermost wait has returned, once per name, and not at all once their context is gone.

#include "platform/Clock.h"
#include "platform/EventWait.h"

#include "common/LogCapture.h"

#include <QCoreApplication>
#include <QTimer>

#include <gtest/gtest.h>

#include <memory>

namespace {

// Runs the loop's pending events outside any wait, as the main loop does.
void runLoop()
{
    for (int i = 0; i < 3; ++i)
        QCoreApplication::processEvents();
}

TEST(EventWait, AHandlerFiredInsideWaitsRunsOnceTheOutermostHasReturned)
{
    QObject context;
    QStringList ran;
    const auto handler = [&](const QString &name) {
        return [&, name] {
            ran << name;
            EXPECT_EQ(EventWait::depth(), 0) << name.toStdString() << " ran inside a wait";
        };
    };
    EXPECT_TRUE(EventWait::outside(&context, QStringLiteral("outside any wait"), handler(QStringLiteral("now"))));
    EXPECT_EQ(ran, QStringList{QStringLiteral("now")});
    ran.clear();

    // Fired from the events an inner wait handles, inside an outer one: the inner wait's end
    // and the outer wait's own later event handling leave it queued.
    QTimer::singleShot(0, &context, [&] {
        EXPECT_EQ(EventWait::depth(), 2);
        EXPECT_FALSE(EventWait::outside(&context, QStringLiteral("close"), handler(QStringLiteral("close"))));
        EXPECT_FALSE(EventWait::outside(&context, QStringLiteral("setup"), handler(QStringLiteral("setup"))));
        // Asked for again while it waits: it runs once.
        EventWait::outside(&context, QStringLiteral("close"), handler(QStringLiteral("close again")));
    });
    {
        const EventWait::Scope outer;
        Clock::pumpEvents();
        Clock::pumpEvents();
        EXPECT_EQ(EventWait::queued(), (QStringList{QStringLiteral("close"), QStringLiteral("setup")}));
        EXPECT_TRUE(ran.isEmpty());
    }
    EXPECT_TRUE(ran.isEmpty()) << "not at the end of the wait: its caller is still at work there";
    runLoop();
    EXPECT_EQ(ran, (QStringList{QStringLiteral("close"), QStringLiteral("setup")}));
    EXPECT_TRUE(EventWait::queued().isEmpty());
}

TEST(EventWait, AHandlerWhoseContextWentDoesNotRun)
{
    auto context = std::make_unique<QObject>();
    bool ran = false;
    {
        const EventWait::Scope wait;
        EventWait::outside(context.get(), QStringLiteral("refresh"), [&] { ran = true; });
    }
    context.reset();
    runLoop();
    EXPECT_FALSE(ran);
    EXPECT_TRUE(EventWait::queued().isEmpty());
}

TEST(EventWait, AHandlerThatFailsLeavesTheOthersTheirTurn)
{
    QObject context;
    bool second = false;
    {
        const EventWait::Scope wait;
        EventWait::outside(&context, QStringLiteral("fails"), [] { throw std::runtime_error("no"); });
        EventWait::outside(&context, QStringLiteral("second"), [&] { second = true; });
    }
    runLoop();
    EXPECT_TRUE(second);
}

// A signal's close inside a wait: what was queued before it is dropped, nothing is queued
// after it while its context lives, and it alone runs once the wait has returned; once its
// context has gone, waits put handlers off again.
TEST(EventWait, TheEndDropsWhatWasPutOffAndQueuesNothingMore)
{
    QStringList ran;
    auto station = std::make_unique<QObject>();
    {
        const EventWait::Scope wait;
        EventWait::outside(station.get(), QStringLiteral("setup"), [&] { ran << QStringLiteral("setup"); });
        EventWait::endWith(station.get(), QStringLiteral("close"), [&] { ran << QStringLiteral("close"); });
        EXPECT_FALSE(EventWait::outside(station.get(), QStringLiteral("box"), [&] { ran << QStringLiteral("box"); }));
        EXPECT_EQ(EventWait::queued(), QStringList{QStringLiteral("close")});
    }
    runLoop();
    EXPECT_EQ(ran, QStringList{QStringLiteral("close")});

    station.reset();
    ran.clear();
    QObject next;
    {
        const EventWait::Scope wait;
        EventWait::outside(&next, QStringLiteral("setup"), [&] { ran << QStringLiteral("setup"); });
    }
    runLoop();
    EXPECT_EQ(ran, QStringList{QStringLiteral("setup")});
}

// A handler put off is no news for whoever reads the program's log: it is said at debug
// level, which is off unless asked for; one dropped at the end is said as before.
TEST(EventWait, WhatIsPutOffIsLoggedOnlyAtDebugLevel)
{
    LogCapture said("corvane.platform.eventwait");
    QObject station;
    {
        const EventWait::Scope wait;
        EventWait::outside(&station, QStringLiteral("Setup"), [] {});
        EXPECT_EQ(EventWait::queued(), QStringList{QStringLiteral("Setup")});
        EXPECT_EQ(said.lines(), QStringList()) << "put off, said at the default level";
        EventWait::endWith(&station, QStringLiteral("close"), [] {});
    }
    runLoop();
    ASSERT_EQ(said.lines().size(), 1) << said.text().toStdString();
    EXPECT_TRUE(said.lines().first().contains(QLatin1String("Setup dropped"))) << said.text().toStdString();
}

} // namespace
