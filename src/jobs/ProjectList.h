#pragma once
// Each channel's list of the projects its programmer holds (ProjectPreview, one NAME=PAGE
// entry per project) and its fetch state in the hint of the frame's version label. The
// list comes from the programmer's store, or from a cache the station's command line
// names: the projects table ("/GETPROJECTSFROM=DB"), a text file ("/GETPROJECTSFROM=file"),
// or channel 0's list. "/READPROJECTSTO=file" reads the programmer every time and saves.
//
// The engine owns the job among its jobs (jobs/Jobs.h); ProjectList::of reaches it.

#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

class TBPCReader;
class TBrixScript;

class ProjectList
{
public:
    static const QString kNoProjects;
    static const QString kFetchFailed;

    explicit ProjectList(TBrixScript &engine);
    ProjectList(const ProjectList &) = delete;
    ProjectList &operator=(const ProjectList &) = delete;

    // The engine's job, made on first use.
    static ProjectList &of(TBrixScript &engine);

    // Fills the channel's list and hint from the source the switches choose; false when the
    // programmer's store could not be read, or in fast-start mode without a database.
    bool GetPreview(int channel);
    // GetPreview until it succeeds, at most count times (none for 0 or less).
    bool GetPreviewRetry(int channel, int count);
    // Reads the store: the list and hint, the machine's projects rows and the cache file
    // (empty or "DB": none). A store that cannot be read, or a cancelled read, is a failed
    // fetch: the list stays empty, the hint says so, rows and file are left alone, false.
    bool GetProjectListFromProgrammer(int channel, const QString &cacheFile);

    // The station's command line (without the program); unset: the program's arguments.
    std::optional<QStringList> CommandLine;
    // Tests fix the programmer's list: set, GetPreviewRetry answers through it alone.
    std::function<bool(int channel, int count)> Fetch;

private:
    bool findSwitch(const QString &name, QString &value) const;
    QStringList &list(int channel);
    void showList(int channel);
    bool databaseOk() const;
    // Rows of the channel's machine; false on a database error.
    bool loadFromDatabase(int channel);
    void writeRows(int channel, const TBPCReader *store);
    static bool loadFile(const QString &file, QStringList &into);
    static void saveFile(const QString &file, const QStringList &list);
    void console(int channel, const QString &line) const;

    TBrixScript &m_engine;
};
