#pragma once
// The value types of a channel's run state: its program, connection and override states,
// the frame's events, and what the frame shows of a control, a list row and a list cell.

#include <QColor>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>

class TPell;

enum TProgramState {
    psNone,
    psStopped,
    psWaiting,
    psProgramming,
    psSuccess,
    psPellError,
    psPhoneError,
    psCommsError,
    psDBWait,
    psBarcode
};

enum TConnectionState { csNone, csConnect, csAbort, csAborting, csDisconnect, csDisconnecting };

enum TOverrideError {
    oeNone,
    oeScriptError,
    oeDBWait,
    oeBarcode,
    oeWaitDisconnect,
    oeTargetSense
};

// Frame events. Sender is the frame widget, or nullptr for a state without one; the
// channel is always the frame's Tag.
using TBrixEvent = std::function<void(TPell *Sender, int Channel)>;
using TProgressMess = std::function<void(TPell *Sender, int Channel, const QString &NewMessage)>;
using TReportEvent = std::function<void(TPell *Sender, int Channel, int ID)>;

// What the frame shows of one of its controls.
struct PellControl
{
    QString caption;
    QString hint;
    QColor textColor;       // invalid: the control's design colour
    QColor backgroundColor; // invalid: the control's design colour
    bool visible = true;
    bool enabled = true;
    int glyph = -1; // buttons: 0 Connect, 1 Abort, 2 Disconnect picture

    bool operator==(const PellControl &) const = default;
};

// One row of a report-style list: a caption (first column), its values (the next columns),
// a row mark (-1 none, 0 pass, 1 fail) and a data word.
struct PellListRow
{
    QString caption;
    QStringList values;
    int image = -1;
    int data = 0;

    QString value(int i) const { return i < values.size() ? values.at(i) : QString(); }
    bool operator==(const PellListRow &) const = default;
};

struct PellList
{
    QList<PellListRow> rows;
    int selected = -1;

    int count() const { return int(rows.size()); }
    bool valid(int i) const { return i >= 0 && i < count(); }
    bool operator==(const PellList &) const = default;
};

// How a cell of a list is drawn.
struct PellCellStyle
{
    QColor text;       // invalid: default
    QColor background; // invalid: default (the window colour)
    bool bold = false;
    int pointSize = 0; // 0: the list's own size

    bool operator==(const PellCellStyle &) const = default;
};

enum class PellSizeMode { Normal, Large, Tiny };
