#pragma once
// A station's configuration on a disk that a test fills: a real 64 KiB tmpfs (when the
// test may mount one), or the test's own folder with the file replacement given no room.

#include "StationRig.h"
#include "common/FullDisk.h"
#include "platform/AtomicFile.h"
#include "platform/IniFile.h"

#include <QFile>
#include <QTemporaryDir>

#include <optional>

namespace shelltest {

enum class Disk { Injected, Tmpfs };

inline std::string diskName(const ::testing::TestParamInfo<Disk> &info)
{
    return info.param == Disk::Tmpfs ? "Tmpfs" : "Injected";
}

class ConfigDisk
{
public:
    explicit ConfigDisk(Disk kind) : m_kind(kind)
    {
        if (kind == Disk::Tmpfs)
            m_tmpfs.emplace();
    }
    // False when a tmpfs was wanted and cannot be mounted here.
    bool available() const { return !m_tmpfs || m_tmpfs->mounted(); }
    QString folder() const { return m_tmpfs ? m_tmpfs->path() : m_own.path(); }

    // Moves the configuration the rig wrote (base name name) here and names it in Corvane.INI.
    void takeConfiguration(const StationRig &rig, const QString &name = QStringLiteral("line"))
    {
        const QString from = rig.home() + QLatin1Char('/') + name + QStringLiteral(".KFG");
        EXPECT_TRUE(QFile::copy(from, path(name + QStringLiteral(".KFG"))));
        QFile::remove(from);
        IniFile(rig.dataFolder() + QStringLiteral("/Corvane.INI"))
            .WriteString(QStringLiteral("Startup"), QStringLiteral("DataPath"), folder() + QLatin1Char('/'));
    }
    QString path(const QString &name) const { return folder() + QLatin1Char('/') + name; }

    void fill()
    {
        if (m_tmpfs)
            EXPECT_TRUE(m_tmpfs->fill());
        else
            m_noRoom.emplace(0);
    }
    void makeRoom()
    {
        if (m_tmpfs)
            m_tmpfs->makeRoom();
        m_noRoom.reset();
    }

private:
    Disk m_kind;
    std::optional<FullDisk> m_tmpfs;
    QTemporaryDir m_own;
    std::optional<AtomicFile::ScopedRoom> m_noRoom;
};

} // namespace shelltest
