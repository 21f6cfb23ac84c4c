/*
 * Defines the simulator's log category with warnings as its default threshold.
 */
#include "SimLog.h"

Q_LOGGING_CATEGORY(lcSim, "corvane.sim", QtWarningMsg)
