#pragma once
// The station's application object: no exception crosses Qt's event loop. One that a
// handler lets out is given to onException (the main window's), or logged when none is set.

#include <QApplication>

#include <exception>
#include <functional>

class StationApplication : public QApplication
{
public:
    StationApplication(int &argc, char **argv) : QApplication(argc, argv) {}

    bool notify(QObject *receiver, QEvent *event) override;

    // The running StationApplication, or nullptr (the tests run a plain QApplication).
    static StationApplication *instance();

    std::function<void(const std::exception &)> onException;
};
