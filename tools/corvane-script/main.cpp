// corvane-script pack in.txt out.VSF | corvane-script unpack in.VSF out.txt

#include "engine/ScriptFile.h"

#include <QCoreApplication>
#include <QFile>
#include <QSaveFile>
#include <QTextStream>

namespace {

int usage()
{
    QTextStream(stderr) << "usage: corvane-script pack <plain script> <out.VSF>\n"
                           "       corvane-script unpack <in.VSF> <plain script>\n";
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
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    file.write(data);
    return file.commit();
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() != 4)
        return usage();
    const QString mode = args.at(1);
    if (mode != QLatin1String("pack") && mode != QLatin1String("unpack"))
        return usage();

    QByteArray in;
    if (!readAll(args.at(2), in)) {
        QTextStream(stderr) << "cannot read " << args.at(2) << '\n';
        return 1;
    }
    QByteArray out;
    QString message;
    const bool ok = mode == QLatin1String("pack") ? ScriptFile::pack(in, out, message)
                                                  : ScriptFile::unpack(in, out, message);
    if (!ok) {
        QTextStream(stderr) << message << '\n';
        return 1;
    }
    if (!writeAll(args.at(3), out)) {
        QTextStream(stderr) << "cannot write " << args.at(3) << '\n';
        return 1;
    }
    return 0;
}
