// Configuration files (.KFG): the file is copied to its working copy and loaded into the
// live configuration; then saved and loaded again, and written whole into a fresh file (in
// the same text: with the mark of UTF-8 when the file had it; read as written and taking any
// letter, as every configuration file is) and loaded from that. A file
// that loads must load to the very same values both times: what the program writes, it
// reads back as it wrote it. A file refused as unreadable is an answer too, when the
// refusal names the file and its reason.

#include "FuzzSupport.h"

#include "platform/IniFile.h"
#include "shell/Configuration.h"
#include "shell/ConfigurationFile.h"

#include <QDir>
#include <QFile>

namespace {

QByteArray differences(const Configuration &a, const Configuration &b)
{
    QByteArray out;
    for (const Cfg::KeyDescription &d : Cfg::keyTable()) {
        const QString x = a.value(d.section, d.key);
        const QString y = b.value(d.section, d.key);
        if (x != y)
            out += (d.section + QLatin1Char('/') + d.key + QStringLiteral(": \"") + x + QStringLiteral("\" then \"") + y
                    + QStringLiteral("\"\n"))
                       .toUtf8();
    }
    return out;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QString folder = Fuzz::scratchFolder() + QStringLiteral("/config");
    QDir(folder).removeRecursively();
    QDir().mkpath(folder);
    const QString path = folder + QStringLiteral("/line.KFG");
    {
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly))
            Fuzz::fail("scratch file", __FILE__, __LINE__, path.toLocal8Bit());
        file.write(reinterpret_cast<const char *>(data), qint64(size));
    }
    Cfg::Environment env;
    env.programFolder = QStringLiteral("/opt/corvane/bin");
    env.dataFolder = folder;
    env.incrementalFromRegistry = false;

    const ConfigurationFile file = ConfigurationFile::fromFile(path);
    QString error;
    std::unique_ptr<IniFile> working = file.openWorkingCopy(&error);
    if (!working) {
        const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
        FUZZ_CHECK(error == path + QStringLiteral(" cannot be read: ") + IniFile::examine(bytes).unreadable
                       && !IniFile::examine(bytes).unreadable.isEmpty(),
                   error.toUtf8());
        return 0;
    }
    Configuration first;
    if (!first.load(working.get(), env, &error)) {
        FUZZ_CHECK(!error.isEmpty(), "load failed without a message");
        return 0;
    }
    first.detach();

    // Saved over the .KFG and loaded again.
    FUZZ_CHECK(file.save(&error) == ConfigurationFile::SaveResult::Saved, error.toUtf8());
    working = file.openWorkingCopy(&error);
    FUZZ_CHECK(working, error.toUtf8());
    Configuration second;
    FUZZ_CHECK(second.load(working.get(), env, &error), error.toUtf8());
    second.detach();
    FUZZ_CHECK(differences(first, second).isEmpty(), "after save: " + differences(first, second));

    // Every value written into a fresh file.
    const QString freshPath = folder + QStringLiteral("/fresh.KFG");
    if (QByteArrayView(reinterpret_cast<const char *>(data), qsizetype(size)).startsWith("\xEF\xBB\xBF")) {
        QFile mark(freshPath);
        if (!mark.open(QIODevice::WriteOnly) || mark.write("\xEF\xBB\xBF") != 3)
            Fuzz::fail("scratch file", __FILE__, __LINE__, freshPath.toLocal8Bit());
    }
    // A configuration is read as written, and takes any letter: the fresh file too.
    {
        IniFile fresh(freshPath, IniFile::Mode::Buffered);
        fresh.setUtf8WhenNeeded(true);
        FUZZ_CHECK(first.storeAll(fresh) && fresh.UpdateFile(), fresh.errorString().toUtf8());
    }
    IniFile fresh(freshPath, IniFile::Mode::WriteThrough);
    fresh.setUtf8WhenNeeded(true);
    Configuration third;
    FUZZ_CHECK(third.load(&fresh, env, &error), error.toUtf8());
    third.detach();
    FUZZ_CHECK(differences(first, third).isEmpty(), "fresh file: " + differences(first, third));
    return 0;
}
