#pragma once
// A user configuration folder of the test's own for as long as the object lives, so that
// the registry store (Vantora/registry.ini in it) starts empty.

#include <QByteArray>
#include <QTemporaryDir>

class ScopedConfigHome
{
public:
    ScopedConfigHome() : m_saved(qgetenv("XDG_CONFIG_HOME")) { qputenv("XDG_CONFIG_HOME", m_home.path().toLocal8Bit()); }
    ~ScopedConfigHome() { qputenv("XDG_CONFIG_HOME", m_saved); }
    ScopedConfigHome(const ScopedConfigHome &) = delete;
    ScopedConfigHome &operator=(const ScopedConfigHome &) = delete;

private:
    QTemporaryDir m_home;
    QByteArray m_saved;
};
