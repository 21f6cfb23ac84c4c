// corvane-script pack in.txt out.VSF | corvane-script unpack in.VSF out.txt
// corvane-script check script (stored or plain)
//
// Packing and checking name every line whose keyword the station does not know, which would
// otherwise show only when a unit reaches it, and fail it on every unit of the bay.

#include "engine/ScriptFile.h"
#include "platform/AtomicFile.h"

#include <QCoreApplication>
#include <QFile>
#include <QTextStream>

namespace {

int usage()
{
    QTextStream(stderr) << "usage: corvane-script pack <plain script> <out.VSF>\n"
                           "       corvane-script unpack <in.VSF> <plain script>\n"
                           "       corvane-script check <script, stored or plain>\n";
    return 2;
}

bool readAll(const QString &path, QByteArray &data)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    data = file.readAll();
    return true;
}

bool writeAll(const QString &path, const QByteArray &data)
{
    return AtomicFile::replace(path, data);
}

// One line on stderr for each unknown keyword; how many there were.
qsizetype reportUnknown(const QString &path, const QByteArray &plain)
{
    const QList<ScriptFile::UnknownKeyword> unknown
        = ScriptFile::unknownKeywords(ScriptFile::splitLines(ScriptFile::plainText(plain)));
    QTextStream err(stderr);
    for (const ScriptFile::UnknownKeyword &u : unknown) {
        err << path << ':' << u.line << ": unknown keyword \"" << u.keyword << '"';
        if (u.leadingBlank)
            err << " (the line begins with a blank: the keyword must be the first thing on the line)";
        err << '\n';
    }
    return unknown.size();
}

int check(const QString &path, const QByteArray &in)
{
    QByteArray plain = in;
    if (ScriptFile::isStored(in)) {
        QString message;
        if (!ScriptFile::unpack(in, plain, message)) {
            QTextStream(stderr) << path << ": " << message << '\n';
            return 1;
        }
    }
    return reportUnknown(path, plain) == 0 ? 0 : 1;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    const QString mode = args.value(1);
    const bool checking = mode == QLatin1String("check");
    if (args.size() != (checking ? 3 : 4))
        return usage();
    if (!checking && mode != QLatin1String("pack") && mode != QLatin1String("unpack"))
        return usage();

    QByteArray in;
    if (!readAll(args.at(2), in)) {
        QTextStream(stderr) << "cannot read " << args.at(2) << '\n';
        return 1;
    }
    if (checking)
        return check(args.at(2), in);

    QByteArray out;
    QString message;
    const bool pack = mode == QLatin1String("pack");
    const bool ok = pack ? ScriptFile::pack(in, out, message) : ScriptFile::unpack(in, out, message);
    if (!ok) {
        QTextStream(stderr) << message << '\n';
        return 1;
    }
    if (pack)
        reportUnknown(args.at(2), in); // a warning: the script is packed all the same
    if (!writeAll(args.at(3), out)) {
        QTextStream(stderr) << "cannot write " << args.at(3) << '\n';
        return 1;
    }
    return 0;
}
