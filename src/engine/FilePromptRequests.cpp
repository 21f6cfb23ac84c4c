/*
 * Fills in the title, default extension, filter and start folder of a file request and returns it
 * by value; no chooser is opened here. The builders share no state and can be called in any order.
 */
#include "engine/FilePromptRequests.h"

OperatorPrompts::FileRequest FilePromptRequests::nvrFile(const QString &scriptPath)
{
    OperatorPrompts::FileRequest r;
    r.title = QStringLiteral("Select the NVR Export File");
    r.defaultExtension = QStringLiteral("NEF");
    r.filter = QStringLiteral("NVR Export Files (*.NEF)|*.NEF");
    r.folder = scriptPath;
    return r;
}

OperatorPrompts::FileRequest FilePromptRequests::collection(const QString &caption, const QString &scriptPath)
{
    OperatorPrompts::FileRequest r;
    r.title = QStringLiteral("Select the ") + caption;
    r.defaultExtension = QStringLiteral("BPC");
    r.filter = QStringLiteral("Project Collection Files (*.BPC)|*.BPC");
    r.folder = scriptPath;
    return r;
}

OperatorPrompts::FileRequest FilePromptRequests::dataFile(const QString &scriptPath)
{
    OperatorPrompts::FileRequest r;
    r.title = QStringLiteral("Select File");
    r.defaultExtension = QStringLiteral("HEX");
    // Descriptions and patterns alternate between the bars: the first pair groups seven data
    // formats, the second admits all files.
    r.filter = QStringLiteral("Hex Data Files (*.HEX, *.SREC, *.MOT, *.A90, *.BIN, *.ROM, *.EEP)"
                              "|*.HEX;*.SREC;*.MOT;*.A90;*.BIN;*.ROM;*.EEP|All files (*.*)|*.*");
    r.filterIndex = 1;
    r.folder = scriptPath;
    return r;
}
