#pragma once
// What the commands of the unit cycle share: number and field reading the way scripts
// write them, and the operations of neighbouring subsystems that these commands call.
//
// The neighbours' operations (the programmer's project list, collections, configuration
// overrides, reports) are reached through CommandServices so
// that the commands build and are tested before those subsystems are attached. A host or a
// test binds them; an unbound operation fails (or, for the pure updates, does nothing).
// The status poll and the version read are the engine's own unless a test binds them.

#include <QByteArray>
#include <QString>

#include <functional>

class TBrixScript;
struct CommandContext;

namespace CommandText {

// A script integer: optional sign, then decimal digits, "$" and hexadecimal digits, or
// "0x" and hexadecimal digits. False for anything else, the empty text included.
bool toInt(const QString &text, int &value);
int toIntDef(const QString &text, int defaultValue);

// Field n (from 1) of text between separators, trimmed.
QString field(const QString &text, int n, QChar separator);

} // namespace CommandText

struct CommandServices
{
    // One status poll of the channel's programmer into its frame (codes, flags, caption).
    std::function<bool(TBrixScript &, int channel, int attempts)> getSystemStatus;
    // Reads the programmer's firmware version into the frame's VersionNumber.
    std::function<bool(TBrixScript &, int channel)> getFirmwareVersion;
    // Fills the channel's ProjectPreview and the hint of its version label.
    std::function<bool(TBrixScript &, int channel, int count)> getPreviewRetry;
    // Copies a project's 186-byte configuration image out of a collection file.
    std::function<bool(TBrixScript &, const QString &file, const QString &project, QByteArray &image)>
        getConfigFromCollection;
    // Applies configuration overrides to an image; false refuses them.
    std::function<bool(TBrixScript &, int channel, QByteArray &image, const QString &overrides)> overrideConfig;
    // Reads a field of the channel's production record (the engine's own when unbound).
    std::function<bool(TBrixScript &, int channel, QString &value, const QString &field, QString &message)>
        getWriteData;
    // Notes the started project in the record (the engine's own when unbound).
    std::function<void(TBrixScript &, int channel, int code, const QString &project)> updateAutoProgField;
    std::function<void(TBrixScript &, int channel)> updateDB;
    std::function<bool(TBrixScript &, int channel, int id, QString &message)> generateReport;
    std::function<QString(TBrixScript &, int id)> getSigmaDiagnosticString;
};

// The one set of bound operations.
CommandServices &commandServices();

// The calls the commands make; each falls back as described above when unbound.
namespace CommandOps {

bool getSystemStatus(TBrixScript &engine, int channel, int attempts);
bool getFirmwareVersion(TBrixScript &engine, int channel);
bool getPreviewRetry(TBrixScript &engine, int channel, int count);
bool getWriteData(TBrixScript &engine, int channel, QString &value, const QString &field, QString &message);
bool isMUXChannel(TBrixScript &engine, int channel);
void updateDB(TBrixScript &engine, int channel);
void updateAutoProgField(TBrixScript &engine, int channel, int code, const QString &project);

// The script folder's file for a name from a script (tried relative to the script folder,
// as given, and as a bare name in the script folder); empty when none exists.
QString GetFileName(const TBrixScript &engine, const QString &name);
// The page of a project held in the programmer, from the channel's project list: the
// listed start page plus one, low 16 bits; 0 when the project is not listed.
quint16 pageOfProject(const TBrixScript &engine, int channel, const QString &name);

} // namespace CommandOps
