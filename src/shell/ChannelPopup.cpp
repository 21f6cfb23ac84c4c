// TfPell: the channel frames' popup menu (Clear Errors, Abort for the channel it was opened
// on, Generate Report) and the record report a frame asks for.

#include "shell/Main.h"

#include "engine/BrixScript.h"
#include "engine/PellState.h"
#include "engine/RecordOps.h"
#include "shell/PellFrame.h"

#include <QAction>
#include <QFileInfo>
#include <QMenu>

void TfPell::createChannelPopup()
{
    m_popPell = new QMenu(this);
    m_popPell->setObjectName(QStringLiteral("popPell"));
    m_miClearErrors = m_popPell->addAction(QStringLiteral("&Clear Errors"), this, &TfPell::actClearExecute);
    m_miClearErrors->setObjectName(QStringLiteral("miClearErrors"));
    m_miAbort = m_popPell->addAction(QStringLiteral("&Abort"), this, &TfPell::miAbortClick);
    m_miAbort->setObjectName(QStringLiteral("miAbort"));
    // The log viewer's entry stays hidden, with its separator, as the station has it.
    m_popPell->addSeparator()->setVisible(false);
    m_miViewLog = m_popPell->addAction(QStringLiteral("&View Current Log File"));
    m_miViewLog->setObjectName(QStringLiteral("miViewLog"));
    m_miViewLog->setVisible(false);
    m_miGenerateReport = m_popPell->addAction(QStringLiteral("&Generate Report"), this, &TfPell::GenerateTextfile1Click);
    m_miGenerateReport->setObjectName(QStringLiteral("miGenerateReport"));
    connect(m_popPell, &QMenu::aboutToShow, this, [this] {
        TBrixScript &s = m_station.Script();
        const bool known = m_popupChannel >= 0 && m_popupChannel < TBrixScript::MaxChannels
                           && s.ChannelFrames[size_t(m_popupChannel)];
        if (known)
            m_miAbort->setText(QStringLiteral("&Abort Operation of ") + s.frame(m_popupChannel).GetMachineName());
    });
}

void TfPell::bindChannelPopup(TPell *frame)
{
    const int channel = frame->State().Tag;
    frame->OnMouseDown = [this, channel](TPell *, Qt::MouseButton, Qt::KeyboardModifiers, int, int) {
        m_popupChannel = channel;
    };
    frame->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(frame, &QWidget::customContextMenuRequested, this, [this, frame, channel](const QPoint &pos) {
        m_popupChannel = channel;
        m_popPell->popup(frame->mapToGlobal(pos));
    });
}

// Only marks, as the tool bar's Abort does: it runs at once, also inside a wait.
void TfPell::miAbortClick()
{
    m_loop.actAbortChannelExecute(m_popupChannel);
    refresh();
}

void TfPell::GenerateTextfile1Click()
{
    if (putOff(QStringLiteral("Generate Report"), &TfPell::GenerateTextfile1Click))
        return;
    TBrixScript &s = m_station.Script();
    if (m_popupChannel < 0 || m_popupChannel >= TBrixScript::MaxChannels || !s.ChannelFrames[size_t(m_popupChannel)])
        return;
    OnTriggerReport(m_popupChannel, s.frame(m_popupChannel).GetId());
}

void TfPell::OnTriggerReport(int channel, int id)
{
    if (putOff(QStringLiteral("report %1 %2").arg(channel).arg(id), &TfPell::OnTriggerReport, channel, id))
        return;
    QString file;
    QString message;
    if (m_station.Script().records().GenerateReport(channel, id, file, message) && QFileInfo(file).isFile())
        OpenTextFileModally(file);
}
