// What the station pays to load a configuration, as it does at start-up and on every
// configuration change: the .KFG is copied to its working copy, opened write-through and
// loaded into the live configuration.
//
//   build/bench/config_bench [file.KFG] [loads]
//
// The file defaults to the fullest configuration of the fuzzing seeds; it is copied into a
// scratch folder first, so the original is never written. Prints the time per load, apart
// from the copy to the working copy (which syncs the file to disk).

#include "shell/Configuration.h"
#include "shell/ConfigurationFile.h"
#include "platform/IniFile.h"

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>

#include <chrono>
#include <cstdio>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    const QString source = args.size() > 1 ? args[1]
                                           : QStringLiteral(CORVANE_SOURCE_DIR "/fuzz/corpus/config_file/full_kfg");
    const int loads = args.size() > 2 ? args[2].toInt() : 2000;

    QTemporaryDir scratch;
    const QString path = scratch.filePath(QStringLiteral("bench.KFG"));
    if (!QFile::copy(source, path)) {
        std::fprintf(stderr, "cannot copy %s\n", qPrintable(source));
        return 1;
    }
    Cfg::Environment env;
    env.programFolder = QStringLiteral("/opt/corvane/bin");
    env.dataFolder = scratch.path();
    env.incrementalFromRegistry = false;

    const ConfigurationFile file = ConfigurationFile::fromFile(path);
    using Clock = std::chrono::steady_clock;
    Clock::duration copying{}, loading{};
    for (int i = 0; i < loads; ++i) {
        QString error;
        const auto start = Clock::now();
        std::unique_ptr<IniFile> working = file.openWorkingCopy(&error);
        const auto copied = Clock::now();
        copying += copied - start;
        Configuration config;
        if (!working || !config.load(working.get(), env, &error)) {
            std::fprintf(stderr, "load failed: %s\n", qPrintable(error));
            return 1;
        }
        loading += Clock::now() - copied;
        config.detach();
    }
    const auto perLoad = [loads](Clock::duration d) {
        return std::chrono::duration<double, std::micro>(d).count() / loads;
    };
    std::printf("%s: %d loads, %.1f us per load, %.1f us per working copy\n", qPrintable(source), loads,
                perLoad(loading), perLoad(copying));
    return 0;
}
