#pragma once
// A pseudo-terminal whose slave side the program opens by path as if it were a serial
// port, while the simulator reads and writes the master side.

#include <QString>

#include <cstdint>

class Pty
{
public:
    Pty() = default;
    ~Pty();
    Pty(const Pty &) = delete;
    Pty &operator=(const Pty &) = delete;

    bool open(QString *error = nullptr);
    void close();
    bool isOpen() const { return m_master >= 0; }

    int masterFd() const { return m_master; }
    QString slavePath() const { return m_slavePath; }

    // The rate the slave side is set to (a pty carries the setting, not the timing);
    // 0 when it cannot be read or is not a standard rate.
    std::int32_t baud() const;

    static std::int32_t speedToBaud(unsigned speed);

    // Whether a serial port lock file keeps its terminal from being opened: it names a
    // process still running (a killed one not yet reaped counts), or names none and is
    // younger than a port's lock takes to go stale.
    static bool lockHolds(const QString &lockPath);
    static constexpr qint64 StaleLockMs = 30000;

private:
    int m_master = -1;
    QString m_slavePath;
};
