/*
 * Shortens a path until it fits a given width and decides whether the data file window hands a
 * file back. minimizeName keeps the file name whole and lets cutFirstFolder take one folder per
 * round off the part before it, measuring again after each cut.
 */
#include "dialogs/PromptFileState.h"

#include "platform/OperatorPrompts.h"

namespace {

const QString kGap = QStringLiteral("...");

// Takes the outermost remaining folder off dir (which ends with '/'): "/a/b/" gives
// "/.../b/", "/.../b/" gives "/.../", and a relative "a/b/" gives ".../b/".
QString cutFirstFolder(QString dir)
{
    if (dir == QLatin1String("/"))
        return {};
    const bool root = dir.startsWith(QLatin1Char('/'));
    if (root)
        dir.remove(0, 1);
    // The earlier gap goes before the next folder is cut. Otherwise ".../b/" would turn into
    // itself and the loop in minimizeName would not end.
    if (dir.startsWith(kGap + QLatin1Char('/')))
        dir.remove(0, kGap.size() + 1);
    const qsizetype slash = dir.indexOf(QLatin1Char('/'));
    dir = slash < 0 ? QString() : kGap + QLatin1Char('/') + dir.mid(slash + 1);
    if (root)
        dir.prepend(QLatin1Char('/'));
    return dir;
}

} // namespace

QString minimizeName(const QString &path, int maxWidth, const std::function<int(const QString &)> &measure)
{
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    QString dir = path.left(slash + 1);
    const QString name = path.mid(slash + 1);
    QString result = path;
    const QString rootGap = QLatin1Char('/') + kGap + QLatin1Char('/');
    while (!dir.isEmpty() && measure(result) > maxWidth) {
        // A bare "/.../" becomes ".../" here, because cutFirstFolder would make it "/" and
        // "/c.txt" would look like a file in the root. The full run for "/a/b/c.txt" is
        // "/.../b/c.txt", "/.../c.txt", ".../c.txt", "c.txt".
        dir = dir == rootGap ? kGap + QLatin1Char('/') : cutFirstFolder(dir);
        result = dir + name;
    }
    return result;
}

std::optional<QString> PromptFileState::accepted(int modalResult) const
{
    if (modalResult != OperatorPrompts::ResultOk || m_file.isEmpty())
        return std::nullopt;
    return m_file;
}
