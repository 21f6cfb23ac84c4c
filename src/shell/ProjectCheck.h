#pragma once
// The project image check: every channel runs a small generated script that has its
// programmer test the flash checksum of each stored project.

#include <QStringList>

// The check script of one channel: projects is its project list (NAME=PAGE lines), or null
// when no list could be made.
QStringList ProjectCheckScript(const QStringList *projects);
