/*
 * Holds rules on names, addresses, keys and script files that work from their arguments alone,
 * without widgets or stored state; only the script check also looks at the disk.
 */
#include "dialogs/SetupProgrammersRules.h"

#include "platform/UtilsVCL.h"

#include <QFileInfo>
#include <qnamespace.h>

namespace ProgrammersRules {

QString cutName(const QString &text)
{
    return leftCharacters(text, NameLength);
}

int addressOf(const QString &cell)
{
    bool ok = false;
    // " 12 " gives 12. Empty text, letters or a number too large for int give 0, the same as a
    // typed 0.
    const int n = cell.trimmed().toInt(&ok);
    return ok ? n : 0;
}

QString toggledStatus(const QString &cell)
{
    // Any text other than Enabled, an empty cell included, becomes Enabled.
    return cell == Enabled ? Disabled : Enabled;
}

bool keyBelowZero(int qtKey)
{
    if (qtKey < 0x30)
        return qtKey == Qt::Key_Space; // printable punctuation has OEM codes above "0"
    // Qt numbers these keys from 0x01000000 up, so comparing with "0" would miss them and they
    // have to be named.
    switch (qtKey) {
    case Qt::Key_Backspace:
    case Qt::Key_Tab:
    case Qt::Key_Backtab:
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Shift:
    case Qt::Key_Control:
    case Qt::Key_Alt:
    case Qt::Key_Pause:
    case Qt::Key_CapsLock:
    case Qt::Key_Escape:
    case Qt::Key_PageUp:
    case Qt::Key_PageDown:
    case Qt::Key_End:
    case Qt::Key_Home:
    case Qt::Key_Left:
    case Qt::Key_Up:
    case Qt::Key_Right:
    case Qt::Key_Down:
    case Qt::Key_Select:
    case Qt::Key_Print:
    case Qt::Key_Execute:
    case Qt::Key_Insert:
    case Qt::Key_Delete:
    case Qt::Key_Help:
    case Qt::Key_Clear:
        return true;
    default:
        return false;
    }
}

// Returns the first reason that applies, or an empty string when the file is accepted. The ending
// is compared without regard to case, and only the folder is searched for the two characters.
QString scriptRefusal(const QString &file)
{
    const QFileInfo info(file);
    if (info.suffix().compare(QLatin1String("VSF"), Qt::CaseInsensitive) != 0)
        return InvalidFileTypeText;
    if (!info.isFile())
        return MissingFileText;
    const QString folder = info.absolutePath();
    if (folder.contains(QLatin1Char('#')) || folder.contains(QLatin1Char('@')))
        return BadFolderText;
    return {};
}

} // namespace ProgrammersRules
