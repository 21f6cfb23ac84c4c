// A station process for the tests of the incremental stores: it draws values from the
// registry store of the user (XDG_CONFIG_HOME) and prints each on a line.
//   corvane-test-draw SOURCE COUNT FIRSTID
// A source that advances on success is taken and then used by a unit of its own record id
// (FIRSTID, FIRSTID + 1, ...), as GETSERIALNUMBER and INCREMENTREPOSITORY do; every fifth
// unit fails instead and gives its value back. Values of failed units are printed with a
// leading '-'. A draw that fails prints "error: " and its message and ends the program.

#include "common/TestEngine.h"
#include "engine/PellState.h"
#include "jobs/IncrementalSources.h"
#include "jobs/Jobs.h"

#include <QCoreApplication>

#include <cstdio>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() < 4)
        return 2;
    const QString source = args.at(1);
    const int count = args.at(2).toInt();
    const int firstId = args.at(3).toInt();

    TestEngine engine;
    PellState frame;
    engine.ChannelFrames[0] = &frame;
    engine.IncrementalFromRegistry = true;
    IncrementalSources &sources = Jobs::of(engine).sources;
    for (int i = 0; i < count; ++i) {
        frame.SetId(firstId + i);
        QString description, value, message;
        if (!sources.GetIncrementalData(0, true, false, source, description, value, message)) {
            std::printf("error: %s\n", qPrintable(message));
            return 1;
        }
        if (i % 5 == 4) {
            sources.releaseReservations(0);
            std::printf("-%s\n", qPrintable(value));
            continue;
        }
        QString end;
        if (!sources.GetIncrementalData(0, true, true, source, description, end, message)) {
            std::printf("error: %s\n", qPrintable(message));
            return 1;
        }
        std::printf("%s\n", qPrintable(value));
    }
    return 0;
}
