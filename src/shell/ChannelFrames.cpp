#include "shell/ChannelFrames.h"

#include "platform/IniFile.h"
#include "script/PellFrame.h"
#include "shell/Configuration.h"

#include <QWidget>

FrameLayout computeFrameLayout(int channelCount, int screenWidth, int maxWidthConstraint,
                               int clientHeight)
{
    FrameLayout l;
    const int width = (maxWidthConstraint > 0 ? maxWidthConstraint : screenWidth) - 4;
    const int height = clientHeight - 4;
    const int n = channelCount;
    if (n <= 1) {
        l.width = 5 * 185;
        l.height = height;
        l.fillClient = true;
    } else if (n == 2) {
        l.height = height;
        if (width > 1524) {
            l.width = width / 2 - 4;
        } else if (width > 1152) {
            l.width = width / 2 - 10;
        } else {
            l.width = 2 * 185;
            l.showImages = false;
        }
    } else if (n == 3) {
        l.height = height;
        l.width = width / 3 - 10;
        l.showImages = width > 1700;
    } else if (n == 4) {
        l.height = height;
        l.width = width / 4 - 10;
        l.showChannelOverview = width >= 1524;
    } else if (n <= 7) {
        l.width = 185;
        l.height = 600;
        l.showImages = false;
        l.showChannelOverview = false;
    } else if (n == 8) {
        l.width = width / 4 - 10;
        l.height = 400;
        l.showChannelOverview = false;
    } else {
        l.width = 185;
        l.height = 240;
        l.showImages = false;
        l.showChannelOverview = false;
    }
    if (n == 8)
        l.perRow = 4;
    else
        l.perRow = l.width > 0 ? std::max(1, width / l.width) : 1;
    return l;
}

QPoint framePosition(int index, const FrameLayout &layout)
{
    return QPoint((index % layout.perRow) * layout.width, (index / layout.perRow) * layout.height);
}

void ChannelFrames::create(int i)
{
    auto *f = new TPell(m_area);
    f->setObjectName(QStringLiteral("TPell%1").arg(i));
    PellState &s = f->State();
    s.Tag = i;
    s.SetAddressNode(i);
    s.RevertAddressNode = -1;
    s.ProgrammerType = 17; // no model known yet
    s.LastCommsOK = false;
    f->SetImageList(nullptr);
    m_frames[size_t(i)] = f;
    if (onCreated)
        onCreated(f, i);
}

void ChannelFrames::apply(const Configuration &config, const FrameSettings &settings,
                          const FrameLayout &layout)
{
    for (int i = 0; i < Count; ++i)
        if (!m_frames[size_t(i)])
            create(i);

    IniFile *working = config.workingCopy();
    for (int i = 0; i < Count; ++i) {
        TPell *f = m_frames[size_t(i)];
        PellState &s = f->State();
        s.ShowImages = layout.showImages;
        s.ShowChannelOverview = layout.showChannelOverview;
        s.DoBroadcastIfPossible = settings.broadcast;
        s.SendBarcodeCommand = settings.sendBarcodeCommand;
        s.ShowAbortButton = settings.showAbortButton;
        const QPoint at = framePosition(i, layout);
        f->setGeometry(at.x(), at.y(), layout.width, layout.height);
        if (i >= settings.channelCount) {
            f->hide();
            continue;
        }
        const ChannelSettings ch = config.channel(i);
        s.SetIdent(i);
        f->setEnabled(ch.enabled);
        s.SetMachineName(ch.name);
        s.ComNumber = settings.comPort;
        s.SetAddressNode(ch.address);
        f->show();

        // Per-channel reset: version, serial number, multiplexer list.
        s.SetVersionNumber(QString());
        s.SerialNo = 0;
        const int mux = settings.muxCounts[size_t(i)];
        QString enabledList;
        if (mux >= 1 && mux <= 15 && working) {
            const QString section = QStringLiteral("MUX Programmer %1").arg(i);
            for (int c = 0; c < 8; ++c)
                enabledList += working->ReadBool(section, QStringLiteral("Channel%1").arg(c), true)
                                   ? QStringLiteral("1,")
                                   : QStringLiteral("0,");
        }
        s.MUXEnabledList = enabledList;
        s.SetMUXCount(mux);

        s.ConnectString = settings.connectString;
        s.DisconnectString = settings.disconnectString;
        s.DisconnectingString = settings.disconnectingString;
        f->RepositonControls();
    }
    // One channel fills the area; the area's layout is left to the owner, which resizes
    // the frame with it.
}
