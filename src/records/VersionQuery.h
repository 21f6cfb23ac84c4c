#pragma once
// The interface database's version as the about box and the update check show it: the
// highest VERSIONID of Version, read now (not the data module's cached number).

#include <QString>

#include <optional>

class Tdm;

// The version as text, empty for an empty table; nullopt when it cannot be read.
std::optional<QString> HighestVersionText(Tdm &dm);
