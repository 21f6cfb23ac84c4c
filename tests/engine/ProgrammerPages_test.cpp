// The text-mode exchange holds the link like a framed request does: nothing started from
// an event may put a frame between its text and the programmer's answer, and it may not
// start inside another exchange.

#include "link/BrixComs.h"
#include "platform/Clock.h"
#include "engine/BrixScript.h"
#include "engine/ProgrammerOps.h"

#include "common/QtPrinters.h"
#include "common/ScriptedSerial.h"

#include <QTimer>

#include <gtest/gtest.h>

#include <memory>

namespace {

class TextExchange : public ::testing::Test
{
protected:
    void SetUp() override
    {
        auto backend = std::make_unique<ScriptedSerial>();
        serial = backend.get();
        coms.setBackend(std::move(backend));
        coms.setTimeout(50);
        coms.SetAttempts(1);
    }

    FakeClock clock;
    Clock::ScopedSource clockScope{&clock};
    TBrixComs coms;
    ScriptedSerial *serial = nullptr;
};

TEST_F(TextExchange, RequestFromAnEventDuringTheTextExchangeIsRefused)
{
    bool nestedRan = false;
    bool nestedResult = true;
    quint8 nestedError = 0;
    QTimer::singleShot(0, [&] {
        nestedRan = true;
        nestedResult = coms.WaitForAck(1, '0', nullptr, 0, nestedError);
    });
    QString received;
    // No answer ever comes: both windows run, pumping events.
    EXPECT_FALSE(ProgrammerOps::SendSimpleText(coms, '0', "GO BINARY\r\n", "OK\r\n", received));
    ASSERT_TRUE(nestedRan) << "the event ran while the text exchange waited";
    EXPECT_FALSE(nestedResult);
    EXPECT_EQ(nestedError, TBrixComs::CommsTimeout);
    EXPECT_EQ(serial->written, QByteArrayList({"GO BINARY\r\n", "GO BINARY\r\n"}))
        << "no frame reached the line between the texts";

    // Once the exchange is over the link serves requests again.
    serial->onWrite = [](const QByteArray &) { return QByteArray("0\x02\x06\x03", 4) + "C5"; };
    quint8 error = 0;
    EXPECT_TRUE(coms.WaitForAck(1, '0', nullptr, 0, error)) << int(error);
}

TEST_F(TextExchange, TextExchangeStartedInsideAnotherExchangeSendsNothing)
{
    bool ran = false;
    bool result = true;
    QString received = QStringLiteral("stale");
    serial->onWrite = [&](const QByteArray &frame) {
        if (!ran && frame.startsWith("\x04\x04")) {
            ran = true;
            result = ProgrammerOps::SendSimpleText(coms, '0', "GO BINARY\r\n", "OK\r\n", received);
        }
        return QByteArray();
    };
    quint8 error = 0;
    EXPECT_FALSE(coms.WaitForAck(1, '0', nullptr, 0, error));
    ASSERT_TRUE(ran);
    EXPECT_FALSE(result);
    EXPECT_TRUE(received.isEmpty());
    for (const QByteArray &block : serial->written)
        EXPECT_FALSE(block.contains("GO BINARY")) << block.toStdString();
}

} // namespace
