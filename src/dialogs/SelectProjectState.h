#pragma once
// What the project picker TfSelectProject holds and decides, without a window: one row per
// project of a collection file (the header and configuration fields as texts, the picture,
// the colours), which row an id preselects, what OK does, and the outputs of a chosen row.

#include "platform/OperatorPrompts.h"

#include <QColor>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <vector>

class TBPCReader;

class SelectProjectState
{
public:
    // The list's columns; the last is never shown.
    enum Column : int {
        colNumber,
        colUniqueId,
        colVersion,
        colBuildDate,
        colTargetDevice,
        colInterface,
        colSignature,
        colJtagId,
        colProjectType,
        colSfmModule,
        colToolsBuild,
        colMinFirmware,
        colSize,
        colName,
        colAuthor,
        colPath,
        colEndsInProgMode,
        colTargetRun,
        ColumnCount
    };

    // Row pictures.
    enum Picture : int { picCompanion = 1, picNoCompanion = 2, picChained = 3 };

    struct Row
    {
        QStringList texts; // ColumnCount texts, by Column
        int picture = picNoCompanion;
    };

    // A row's look; an invalid background is the window colour.
    struct Look
    {
        QColor text;
        QColor background;
    };

    enum class OkAction { Nothing, Accept, WrongType };

    // What a chosen row gives the caller.
    struct Choice
    {
        QString uniqueId;
        QString folder; // ends with '/'
        bool endsInProgrammingMode = false;
        std::int64_t signature = 0;
    };

    static const QString kWrongType;
    static const QString kNotKnown;

    // The shown columns' captions and widths (0: fitted to the texts, -1: the list's default).
    static QStringList captions();
    static int columnWidth(int column);

    // Loads the collection (its loader's error box goes to prompts, the program's when none)
    // and makes one row per project in collection order; a collection that does not load
    // leaves no rows.
    void GetProjects(const QString &collectionFile, OperatorPrompts *prompts = nullptr);
    // Appends the row of project n of the collection.
    void AddTreeEntry(const TBPCReader &collection, int n);
    const std::vector<Row> &rows() const { return m_rows; }

    // The "Target"/"Device Name" value of a companion file; empty when it or the key is missing.
    static QString GetDeviceName(const QString &file);
    // The eight build date bytes of a header as the list shows them.
    static QString buildDateText(const QByteArray &header);
    static QString projectType(std::uint16_t programFlags0, std::uint16_t programFlags1);

    // The row the id preselects: the first whose unique id up to its first "_" equals the
    // id's part up to its first "_"; -1 when none does.
    int SelectProject(const QString &id) const;

    Look look(int row, bool selected) const;
    OkAction okAction(int selectedRow, bool targetRunOnly, bool skipTypeCheck) const;
    Choice choice(int row) const;

private:
    std::vector<Row> m_rows;
};
