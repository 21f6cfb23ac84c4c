/*
 * Keeps the content of the programmer information dialog apart from its widgets. A session starts
 * with begin(), which drops cached answers, the known model and the port flag. GetProgInfo() then
 * reads one channel and rebuilds the heading, version label and rows, and can be repeated for
 * another channel. createReport() works on the channel last given to either of them and goes
 * through TestComPort() first. The row and value looks are static and depend on their arguments
 * alone.
 */
#include "dialogs/ProgInfoState.h"
#include "platform/FileVersion.h"

#include "engine/BrixScript.h"
#include "engine/ProgrammerOps.h"
#include "platform/Clock.h"
#include "platform/KWMessageDlg.h"

#include <QCoreApplication>
#include <QFileInfo>

ProgInfoState::ProgInfoState(TBrixScript &engine) : m_engine(engine)
{
    m_saveDialog.title = QStringLiteral("Save Programmer Report");
    m_saveDialog.filter = QStringLiteral("RichText Files (*.RTF)|*.RTF");
    m_saveDialog.defaultExtension = QStringLiteral("RTF");
    m_saveDialog.save = true;
    m_saveDialog.confirmOverwrite = true;
}

// Heading and rows are not touched here; they keep their old content until the next GetProgInfo()
// replaces them.
void ProgInfoState::begin(int programmerCount, int channel)
{
    m_programmerCount = programmerCount;
    m_channel = channel;
    ProgrammerOps::ClearCache();
    m_model = ptUnknown;
    m_portReady = false;
}

QString ProgInfoState::channelLabel() const
{
    return QStringLiteral("&Select Programmer Channel/Node Address (") + QString::number(m_programmerCount)
           + QStringLiteral(" Programmers attached):");
}

// Channels count from 0, so an item's index is its channel number: a count of 3 gives Channel 0, 1
// and 2, a count of 0 an empty list.
QStringList ProgInfoState::channelItems() const
{
    QStringList items;
    for (int i = 0; i < m_programmerCount; ++i)
        items << QStringLiteral("Channel ") + QString::number(i);
    return items;
}

bool ProgInfoState::GetProgInfo(int channel, bool showMessages)
{
    m_channel = channel;
    m_versionLabel = QFileInfo(QCoreApplication::applicationFilePath()).fileName() + QStringLiteral(" - ")
                     + FileVersion::programVersionText();
    // The range is tested before the array is indexed. Without a frame the node address stays
    // blank and the rest of the heading is still built.
    const bool hasFrame = channel >= 0 && channel < TBrixScript::MaxChannels && m_engine.ChannelFrames[channel];
    m_heading = QStringLiteral("Programmer details for attached device using:\n\nCOM Port:\t")
                + QString::number(m_engine.Coms.ComNumber()) + QStringLiteral("\nBaud rate:\t")
                + QString::number(m_engine.Coms.Baud()) + QStringLiteral("\nNode address:\t")
                + (hasFrame ? QString::number(m_engine.frame(channel).GetAddressNode()) : QString());
    m_rows.clear();
    QStringList list;
    // The read works on a copy, so a failed one cannot disturb the model kept from the last
    // success.
    TProgTypes model = m_model;
    const bool ok = m_engine.programmer().GetProgInfo(channel, list, model, showMessages);
    if (ok) {
        m_model = model;
        for (const QString &line : list) {
            Row row;
            row.caption = ProgrammerOps::ProgInfoName(line);
            row.value = ProgrammerOps::ProgInfoValue(list, row.caption);
            row.hasValue = !row.value.isEmpty();
            m_rows << row;
        }
    } else {
        m_rows << Row{QStringLiteral("Failed to read back any data."), QString(), false}
               << Row{QStringLiteral("Please check comms. settings."), QString(), false};
    }
    return ok;
}

ProgInfoState::Look ProgInfoState::rowLook(const Row &row, int index, bool focused)
{
    Look look;
    // Row 1 without focus turns grey; row 0, or row 1 with focus, keeps an invalid background.
    if (index % 2 == 1 && !focused)
        look.background = QColor(0xF0, 0xF0, 0xF0);
    look.bold = !row.hasValue;
    return look;
}

ProgInfoState::Look ProgInfoState::valueLook(const QString &text, int index)
{
    Look look;
    look.background = index % 2 == 1 ? QColor(0xEB, 0xEB, 0xEB) : QColor(Qt::white);
    // The match is case-sensitive and finds the word anywhere in the text. "Disabled" is tested
    // first, so a text holding both words is shown red.
    if (text.contains(QLatin1String("Disabled"))) {
        look.text = QColor(0xFF, 0x00, 0x00);
        look.bold = true;
    } else if (text.contains(QLatin1String("Enabled"))) {
        look.text = QColor(0x00, 0x80, 0x00);
        look.bold = true;
    }
    return look;
}

bool ProgInfoState::TestComPort()
{
    // Only a success is remembered: after a failure the next call closes and opens the port again,
    // until begin() clears the flag.
    if (m_portReady)
        return true;
    TBrixComs &port = m_engine.Coms;
    try {
        port.setOpen(false);
    } catch (...) {
        // A close that fails leaves nothing to undo.
    }
    m_engine.clock().sleepMs(100);
    try {
        if (!port.Open()) {
            port.setOpen(true);
            m_engine.clock().sleepMs(100);
        }
    } catch (const ComPortError &e) {
        KWMessageDlg(m_engine.prompts(),
                     QStringLiteral("Unable to use COM") + QString::number(port.ComNumber())
                         + QStringLiteral(".\nPlease change to another serial port.\n") + e.message(),
                     TMsgDlgType::Error, OperatorPrompts::Ok);
        m_portReady = false;
        return false;
    }
    m_portReady = true;
    return true;
}

bool ProgInfoState::createReport()
{
    if (!TestComPort())
        return false;
    QString name;
    if (!m_engine.programmer().GetProgReport(m_channel, m_saveDialog, name))
        return false;
    QString quoted = name;
    // Only the copy for the message is changed, because the name stands between apostrophes there:
    // Unit's.RTF is shown as 'Unit''s.RTF'.
    quoted.replace(QLatin1Char('\''), QStringLiteral("''"));
    KWMessageDlg(m_engine.prompts(),
                 QStringLiteral("Created Programmer Report successfully\n'") + quoted + QStringLiteral("'."),
                 TMsgDlgType::Information, OperatorPrompts::Ok);
    return true;
}
