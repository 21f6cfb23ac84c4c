#pragma once
// What the programmer information dialog holds and does, without a window: the channel
// choice, the heading, the Parameter/Value rows of one channel's programmer with the look
// of each row and value, the port test before a report and the report's save dialog.
// TfProgInfo shows this object and forwards the user's actions to it.

#include "link/BrixInfo.h"
#include "platform/OperatorPrompts.h"

#include <QColor>
#include <QList>
#include <QString>
#include <QStringList>

class TBrixScript;

class ProgInfoState
{
public:
    struct Row
    {
        QString caption;
        QString value;
        bool hasValue = false; // headings, separators and the failure rows have none
    };

    // How a row or a value cell is painted; an invalid background is the window colour.
    struct Look
    {
        QColor background;
        QColor text = QColor(Qt::black);
        bool bold = false;
    };

    explicit ProgInfoState(TBrixScript &engine);

    // Before the dialog shows: the engine's version and serial cache is emptied so that the
    // programmer itself answers, no model is known and the port is tested again.
    void begin(int programmerCount, int channel);
    bool showsChannelChoice() const { return m_programmerCount > 1; }
    QString channelLabel() const;
    QStringList channelItems() const;

    // Reads the channel's programmer into the heading, the version label and the rows;
    // false (and the two failure rows) when nothing could be read.
    bool GetProgInfo(int channel, bool showMessages);
    int channel() const { return m_channel; }
    // The model of the last successful read; ptUnknown until then.
    TProgTypes model() const { return m_model; }
    QString heading() const { return m_heading; }
    QString versionLabel() const { return m_versionLabel; }
    const QList<Row> &rows() const { return m_rows; }

    // Odd rows without the focus are light grey; rows without a value are black bold.
    static Look rowLook(const Row &row, int index, bool focused);
    // Value cells alternate light grey and white; "Disabled" is red and "Enabled" green,
    // both bold; anything else black.
    static Look valueLook(const QString &text, int index);

    // Makes sure the port is open before a report: closed and opened again once per dialog.
    bool TestComPort();
    bool portReady() const { return m_portReady; }
    // "Create Text file": the port test, the report through the save dialog, and the box
    // that names the file. False when no report was written.
    bool createReport();
    OperatorPrompts::FileRequest &saveDialog() { return m_saveDialog; }

private:
    TBrixScript &m_engine;
    int m_programmerCount = 0;
    int m_channel = 0;
    TProgTypes m_model = ptUnknown;
    bool m_portReady = false;
    QString m_heading;
    QString m_versionLabel;
    QList<Row> m_rows;
    OperatorPrompts::FileRequest m_saveDialog;
};
