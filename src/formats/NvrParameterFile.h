#pragma once
// An NVR parameter file (.NEF): an ini file whose [NVR] Count says how many "NVR Param n"
// sections it has (14 when it does not say), each a parameter with Import, Name, Type,
// Location and Value.

#include <QString>
#include <QStringList>

class IniFile;

namespace NvrParameterFile {

inline constexpr int DefaultCount = 14;

// The parameter sections the file holds with a number below its Count, in number order.
// Only sections that are there are visited, so a huge Count costs nothing.
QStringList parameterSections(const IniFile &nef);

} // namespace NvrParameterFile
