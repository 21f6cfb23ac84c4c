#pragma once
// Texts of scripts and configurations as the engine shows them.

#include <QString>

namespace EngineText {

// "\n" written as two characters in scripts and configurations becomes a line break.
QString expandLineBreaks(const QString &text);

} // namespace EngineText
