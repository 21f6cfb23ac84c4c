#pragma once
// The figures the setup dialog shows for the production database: its schema version and
// the size and last change of ProgStatus (always ProgStatus, whatever main table a script
// selects).

#include <QString>

class Tdm;

struct DatabaseStatistics
{
    QString version;
    QString recordCount;
    QString maxId;
    QString lastUpdate; // the locale's short date and long time
};

// Runs the four reads one after the other on the data module's connection. A failing read
// stops there: stats keeps what the reads before it filled, error receives the reason.
bool ReadDatabaseStatistics(Tdm &dm, DatabaseStatistics &stats, QString *error);
