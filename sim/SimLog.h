#pragma once
// The simulator's logging category. Its info lines (one per request served) are off by
// default so that tests stay quiet; corvane-sim switches them on.

#include <QLoggingCategory>

Q_DECLARE_LOGGING_CATEGORY(lcSim)
