#pragma once
// The station's application object: no exception crosses Qt's event loop. One that a
// handler lets out is given to onException (the main window's), or logged when none is set.
// It also turns the signals that end a process from outside (SIGTERM from a service stop or
// the machine shutting down, SIGINT from Ctrl+C, SIGHUP from a closed terminal) into an
// event of the loop, so that the station closes as its Exit does.

#include <QApplication>

#include <exception>
#include <functional>

class QSocketNotifier;

class StationApplication : public QApplication
{
public:
    StationApplication(int &argc, char **argv) : QApplication(argc, argv) {}

    bool notify(QObject *receiver, QEvent *event) override;

    // The running StationApplication, or nullptr (the tests run a plain QApplication).
    static StationApplication *instance();

    std::function<void(const std::exception &)> onException;

    // From here on SIGTERM, SIGINT and SIGHUP reach onTerminationSignal (with the signal's
    // number) from the event loop; unset, the application quits. The signal handler itself
    // only writes the number into a pipe that the loop watches. False when the pipe cannot
    // be made (the signals then keep their default action).
    bool catchTerminationSignals();
    std::function<void(int)> onTerminationSignal;

private:
    void readSignals();

    QSocketNotifier *m_signals = nullptr;
};
