#pragma once
// The programmer link as the engine and the commands send through it: one request with its
// tries, answered by the acknowledge byte or by data. The station's own is ComsLink over
// TBrixComs; tests put a double in its place. The attempts and the time-out are set here
// too, so that a double sees every change a command makes to them.

#include <QByteArray>

class ProgrammerLink
{
public:
    virtual ~ProgrammerLink() = default;
    // error receives the link's comms error code (0 none, 25 time-out).
    virtual bool WaitForAck(int code, char address, const QByteArray &data, quint8 &error) = 0;
    // expectedLength -1 takes any length.
    virtual bool WaitForData(int code, char address, const QByteArray &data, QByteArray &reply,
                             int expectedLength, quint8 &error) = 0;
    virtual int Timeout() const = 0;
    virtual void SetTimeout(int ms) = 0;
    virtual int Attempts() const = 0;
    virtual void SetAttempts(int attempts) = 0;
    // While set, the link's trace leaves out the data of every request and reply (key
    // material on its way to a target). A link that keeps no trace ignores it.
    virtual void SetTraceHidden(bool hidden) { (void)hidden; }
    virtual bool TraceHidden() const { return false; }
};

// Hides the data of the exchanges in the link's trace for a scope, when asked to.
class LinkTraceHiddenScope
{
public:
    LinkTraceHiddenScope(ProgrammerLink &link, bool hide) : m_link(link), m_saved(link.TraceHidden())
    {
        if (hide)
            link.SetTraceHidden(true);
    }
    ~LinkTraceHiddenScope() { m_link.SetTraceHidden(m_saved); }
    LinkTraceHiddenScope(const LinkTraceHiddenScope &) = delete;
    LinkTraceHiddenScope &operator=(const LinkTraceHiddenScope &) = delete;

private:
    ProgrammerLink &m_link;
    bool m_saved;
};

// Sets the link's attempts for one exchange and puts the old count back on every way out.
class LinkAttemptsScope
{
public:
    LinkAttemptsScope(ProgrammerLink &link, int attempts) : m_link(link), m_saved(link.Attempts())
    {
        link.SetAttempts(attempts);
    }
    ~LinkAttemptsScope() { m_link.SetAttempts(m_saved); }
    LinkAttemptsScope(const LinkAttemptsScope &) = delete;
    LinkAttemptsScope &operator=(const LinkAttemptsScope &) = delete;

private:
    ProgrammerLink &m_link;
    int m_saved;
};

// Remembers the link's attempts and time-out and puts both back on every way out, for a
// command that changes them (and runs sub-lines that may change them too) on the way.
class LinkSettingsScope
{
public:
    explicit LinkSettingsScope(ProgrammerLink &link)
        : m_link(link), m_attempts(link.Attempts()), m_timeout(link.Timeout())
    {
    }
    ~LinkSettingsScope() { restore(); }
    LinkSettingsScope(const LinkSettingsScope &) = delete;
    LinkSettingsScope &operator=(const LinkSettingsScope &) = delete;

    int savedAttempts() const { return m_attempts; }
    int savedTimeout() const { return m_timeout; }
    // Puts both back now, for a command that sends more with the caller's settings.
    void restore()
    {
        m_link.SetAttempts(m_attempts);
        m_link.SetTimeout(m_timeout);
    }

private:
    ProgrammerLink &m_link;
    int m_attempts;
    int m_timeout;
};
