#pragma once
// Names of the station-wide settings the engine reads through TBrixScript::ReadGlobal*
// (engine/GlobalOptions.cpp). They are read at each use, never cached, so a change the
// configuration editor writes into the working copy counts from the next read.

#include <QString>

namespace GlobalOptions {

// The registry key that answers when no working copy is attached.
inline const QString RegistryKey = QStringLiteral("Software\\Vantora\\Tools");

inline const QString ConnectionSection = QStringLiteral("Global Connection");
inline const QString OptionsSection = QStringLiteral("Global Options");

inline const QString JigDebounceKey = QStringLiteral("Jig Debounce");
constexpr int JigDebounceDefault = 200;
inline const QString DisconnectDelayKey = QStringLiteral("Disconnect Delay");
inline const QString ConnectionNotesKey = QStringLiteral("Connection Notes ");
inline const QString DisconnectionNotesKey = QStringLiteral("Disconnection Notes ");

} // namespace GlobalOptions
