#pragma once
// A SerialBackend double: records every block written and serves input that a test
// queues, optionally as a reply to the next write. No device, no timing.

#include "platform/ComPort.h"

#include <QByteArrayList>
#include <functional>

class ScriptedSerial : public SerialBackend
{
public:
    // Called for every write; whatever it returns is queued as input.
    std::function<QByteArray(const QByteArray &)> onWrite;
    QByteArrayList written;
    QByteArray input;
    bool failOpen = false;
    bool failWrite = false;
    int openCount = 0;

    bool open(const QString &, qint32, int, QString *error) override
    {
        if (failOpen) {
            if (error)
                *error = QStringLiteral("no such device");
            return false;
        }
        ++openCount;
        m_open = true;
        return true;
    }
    void close() override { m_open = false; }
    bool isOpen() const override { return m_open; }
    bool setBaud(qint32) override { return true; }
    bool write(const QByteArray &data) override
    {
        if (failWrite)
            return false;
        written.append(data);
        if (onWrite)
            input.append(onWrite(data));
        return true;
    }
    QByteArray takeInput() override
    {
        QByteArray out = input;
        input.clear();
        return out;
    }
    bool waitForInput(int) override { return !input.isEmpty(); }
    qint64 pendingOutput() override { return 0; }
    bool waitForOutput(int) override { return true; }
    void clearInput() override { input.clear(); }
    void clearOutput() override {}

private:
    bool m_open = false;
};
