#pragma once
// The channel grid's and the script chooser's rules without a window, for the
// "Programmer Settings" tab.

#include <QString>

namespace ProgrammersRules {

inline constexpr int NameLength = 20;
inline const QString Enabled = QStringLiteral("Enabled");
inline const QString Disabled = QStringLiteral("Disabled");
inline const QString DefaultScript = QStringLiteral("Default.vsf");
inline const QString PcfCell = QStringLiteral("Select Production Control File");

inline const QString InvalidFileTypeText = QStringLiteral("Invalid File Type");
inline const QString MissingFileText = QStringLiteral("Failed to find selected file");
inline const QString BadFolderText =
    QStringLiteral("Warning this file path contains # or @ which will cause Corvane to fail.\nPlease rename the path!");

// A channel name as the grid stores it: NameLength characters at most, cut at a
// character's edge (an emoji as the 20th character stays whole).
QString cutName(const QString &text);
// The Address cell as stored: its integer value, 0 when it is not a number.
int addressOf(const QString &cell);
QString toggledStatus(const QString &cell);
// True for a key that edits nothing in the Address and Status columns: the keys a
// Windows keyboard codes below "0" (Backspace, Tab, Enter, the modifiers, Escape, Space,
// the paging and arrow keys, Insert, Delete).
bool keyBelowZero(int qtKey);
// The error that refuses a chosen script file; empty when the file may be used.
QString scriptRefusal(const QString &file);

} // namespace ProgrammersRules
