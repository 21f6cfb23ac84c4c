/*
 * Scans the shared line for programmers and turns the findings into texts. StartSearch() probes
 * node after node and packs those that answer into the channel frames from 0 upwards, so later
 * code addresses them by channel and not by node. The text methods read those frames and m_found,
 * and therefore make sense only after a scan. stop() sets a flag that the scan looks at between
 * nodes, so it takes effect while onProgress or the pause lets other code run.
 */
#include "dialogs/ProgSearchState.h"

#include "engine/BrixScript.h"
#include "engine/ProgrammerOps.h"
#include "link/BrixInfo.h"
#include "link/ProgrammerLink.h"
#include "platform/Clock.h"
#include "platform/KWMessageDlg.h"

#include <optional>

namespace {

// The pause before each node, in which Abort and Escape are taken.
constexpr int kNodePauseMs = 50;
const QString kNotKnown = QStringLiteral("NK");

} // namespace

ProgSearchState::ProgSearchState(TBrixScript &engine, bool chooseOne) : m_engine(engine), m_chooseOne(chooseOne) {}

// Node 9 gives '9', node 10 gives 'A' and node 31 gives 'V'.
QChar ProgSearchState::addressChar(int node)
{
    return node < 10 ? QChar(u'0' + node) : QChar(u'A' + (node - 10));
}

QString ProgSearchState::progressText(int node) const
{
    const TBrixComs &port = m_engine.Coms;
    return QStringLiteral("Now searching for programmer node ") + QString::number(node) + QStringLiteral(" at address '")
           + addressChar(node) + QStringLiteral("'\nusing port COM") + QString::number(port.ComNumber())
           + QStringLiteral(" at baud rate ") + QString::number(port.Baud()) + QStringLiteral(", with ")
           + QString::number(port.StopBits()) + QStringLiteral(" Stop Bits.");
}

ProgSearchState::Outcome ProgSearchState::StartSearch()
{
    ProgrammerOps &ops = m_engine.programmer();
    int n = 0;
    {
        // Holds the link to one attempt per request, which keeps silent nodes from slowing the
        // scan, and is skipped when there is no link. The surrounding block ends before the serial
        // number is read again below, so that read has the link's usual attempts.
        std::optional<LinkAttemptsScope> once;
        if (ProgrammerLink *link = m_engine.Link())
            once.emplace(*link, 1);
        // Wipes what an earlier scan left, so a frame that is not filled this time cannot show an
        // old programmer.
        for (PellState *frame : m_engine.ChannelFrames) {
            if (!frame)
                continue;
            // A disabled frame would not be asked for its status.
            frame->SetFrameEnabled(true);
            frame->SetAddressNode(0);
            frame->SetVersionNumber(kNotKnown);
            frame->ProgTypeDesc = kNotKnown;
            frame->SerialNo = -1;
        }
        // A stop requested before this point is forgotten.
        m_stop = false;
        m_found = 0;
        for (int node = 0; node < TBrixScript::MaxChannels && !m_stop; ++node) {
            if (onProgress)
                onProgress(progressText(node));
            // A stop taken during this pause does not skip the node: it is still probed, and the
            // loop ends afterwards.
            Clock::waitPumping(m_engine.clock(), kNodePauseMs);
            if (!m_engine.ChannelFrames[node])
                continue;
            // Two indexes run here: node is the address being probed, n the next free channel.
            // Programmers at nodes 3 and 7 are probed through frames 3 and 7 but recorded in
            // frames 0 and 1. As n never exceeds node, recording cannot overwrite a frame whose
            // higher node is still to be probed.
            m_engine.frame(node).SetAddressNode(node);
            if (!ops.GetSystemStatus(node, 1, false) || !m_engine.ChannelFrames[n])
                continue;
            PellState &frame = m_engine.frame(n);
            frame.SetAddressNode(node);
            frame.SetFrameEnabled(true);
            TProgTypes model = ptUnknown;
            bool showAdvice = true;
            QString advice;
            ops.TestVersion(n, model, true, showAdvice, &advice);
            if (showAdvice && !advice.isEmpty())
                KWMessageDlg(m_engine.prompts(), advice, TMsgDlgType::Warning, OperatorPrompts::Ok);
            frame.ProgrammerType = model;
            frame.ProgTypeDesc = ops.GetProgDescription(model);
            // The result is ignored, so a programmer counts even if this read fails; a single one
            // is asked again after the scan.
            ops.GetSerialNumber(n);
            // Kept in step with n, so found() is right even after an abort.
            m_found = ++n;
            // Such a programmer cannot share the line: nothing behind it can answer.
            if (!SupportsRS485(model))
                break;
        }
    }
    // Set before the stop is examined, so an aborted scan also leaves the count of programmers
    // recorded so far.
    m_engine.iNumBrix = n;
    // A stop outweighs anything found, even when it came during the last node.
    if (m_stop) {
        m_selected = 0;
        return Outcome::Aborted;
    }
    if (n == 0)
        return Outcome::NoneFound;
    m_selected = 0;
    if (n == 1)
        return ops.GetSerialNumber(0) ? Outcome::One : Outcome::OneUnread;
    return Outcome::Several;
}

// The caller chooses the tabs so that the values line up with its other lines: singleText() has
// longer captions and passes two, the other texts one.
QString ProgSearchState::portLines(const QString &tabs) const
{
    const TBrixComs &port = m_engine.Coms;
    return QStringLiteral("Com Port:") + tabs + QStringLiteral("COM") + QString::number(port.ComNumber())
           + QStringLiteral("\nBaud Rate:") + tabs + QString::number(port.Baud()) + QStringLiteral("\nStop Bits:")
           + tabs + QString::number(port.StopBits()) + QLatin1Char('\n');
}

QString ProgSearchState::failureText() const
{
    QString text = QStringLiteral("Operation:\tGet Programmer Information\nResult:\t\tFAIL\n"
                                  "\nNo Vantora programmers were detected using:\n")
                   + portLines(QStringLiteral("\t"))
                   + QStringLiteral("\n- Check that you have selected the correct PC COM port\n"
                                    "- Check that the RS232 cable used has all 9 connectors wired pin-to-pin\n"
                                    "- Check that the programmer is powered up");
    if (m_engine.Coms.StopBits() == 2)
        text += QStringLiteral("\n- Change the number of Stop Bits to 1, some COM Ports do not support 2 Stop Bits");
    return text;
}

// For a multiplexer the channel count is put straight behind the description, so a count of 8
// makes the type end in 8. singleText() gives the count a line of its own instead.
QString ProgSearchState::programmerType(int k) const
{
    const PellState &frame = m_engine.frame(k);
    if (frame.ProgrammerType == ptWrenMUX)
        return frame.ProgTypeDesc + QString::number(frame.GetMUXCount());
    return frame.ProgTypeDesc;
}

QString ProgSearchState::singleText() const
{
    const PellState &frame = m_engine.frame(0);
    QString text = QStringLiteral("Operation:\tDetect attached programmer(s)\nResult:\t\tPASS\n"
                                  "\nThe following programmer has been detected:\n\n")
                   + portLines(QStringLiteral("\t\t")) + QStringLiteral("Address: \t\t")
                   + QString::number(frame.GetAddressNode()) + QStringLiteral("\nProgramer Type:    \t")
                   + frame.ProgTypeDesc + QLatin1Char('\n');
    if (frame.ProgrammerType == ptWrenMUX)
        text += QStringLiteral("MUX Channels:\t\t") + QString::number(frame.GetMUXCount()) + QLatin1Char('\n');
    return text + QStringLiteral("Firmware Version: \t") + ProgrammerOps::StripVersionNumber(frame.GetVersionNumber())
           + QStringLiteral("\nSerial number:\t\t") + QString::number(frame.SerialNo);
}

// A row's position is its channel number, which is what selectProgrammer() expects. The closing
// line break lets severalText() join the rows as they are.
QList<ProgSearchState::Choice> ProgSearchState::choices() const
{
    QList<Choice> rows;
    for (int k = 0; k < m_found; ++k) {
        const PellState &frame = m_engine.frame(k);
        rows << Choice{frame.GetAddressNode(),
                       programmerType(k) + QLatin1Char('\t') + ProgrammerOps::StripVersionNumber(frame.GetVersionNumber())
                           + QStringLiteral("\t\t") + QString::number(frame.SerialNo) + QLatin1Char('\n')};
    }
    return rows;
}

QString ProgSearchState::severalText() const
{
    QString text = QStringLiteral("Operation:\tDetect attached programmer(s)\nResult:\t\tPASS\n")
                   + portLines(QStringLiteral("\t"));
    // In choose-one mode the text stops at the question, because the dialog shows the rows as
    // radio buttons beneath it.
    if (m_chooseOne)
        return text + QLatin1Char('\n') + QString::number(m_found)
               + QStringLiteral(" programmers have been detected, please select one to communicate with:");
    text += QLatin1Char('\n') + QString::number(m_found)
            + QStringLiteral(" programmers have been detected:\n\nAddr\tType\t\t\tFirmware\tSerial No\n");
    for (const Choice &row : choices())
        text += QString::number(row.node) + QLatin1Char('\t') + row.text;
    return text;
}
