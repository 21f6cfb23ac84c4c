#pragma once
// Version texts of program files. Linux executables carry no version resource, so another
// program's version comes from a text file beside it, "<file>.version", holding
// "major.minor.release.build" and optionally "beta"; the running program's version is the
// one it was built with.

#include <QString>

#include <optional>

namespace FileVersion {

struct Info
{
    int major = 0;
    int minor = 0;
    int release = 0;
    int build = 0;
    bool beta = false;
};

// "3.10.2.52 beta" -> {3, 10, 2, 52, true}; nullopt unless four numbers 0..65535.
std::optional<Info> parse(const QString &text);
// The running program's version (the build's project version and pre-release option).
Info program();
// The version of a program file: the running program's own, else its sidecar file's.
std::optional<Info> of(const QString &file);
// "Version 3.10 (Build 52)", "Version 3.10 (beta Build 2.52)", "Unable to determine version".
QString text(const std::optional<Info> &info);

// The running program's version text.
QString programVersionText();

} // namespace FileVersion

QString tuvGetVersion(const QString &file);
// The build part of the file's version; 0 without one.
quint16 tuvGetBuildNumber(const QString &file);
// Linux has no elevation: the process always has the rights it will ever get, so the
// update check never asks to restart.
bool IsProcessElevated();
