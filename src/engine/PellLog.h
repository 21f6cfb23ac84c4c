#pragma once
// Logging category of the channel frames.

#include <QLoggingCategory>

Q_DECLARE_LOGGING_CATEGORY(lcPell)
