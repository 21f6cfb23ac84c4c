/*
 * Works out how large the channel frames are and how many fit in a row, then applies that to the
 * widgets. computeFrameLayout() and framePosition() are plain arithmetic on their arguments;
 * apply() takes the finished layout, creates missing frames, and sets geometry before it shows or
 * hides each one.
 */
#include "shell/ChannelFrames.h"

#include "shell/PellFrame.h"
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
        // A 1920 screen leaves 1916, so each frame is 1916 / 2 - 4 = 954 wide. At 1024 the room is
        // 1020 and the frames fall back to 370 without images.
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
        // With 1916 of room this gives 469 by 400, in two rows of four.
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

// Fills row by row: index 5 with four per row and frames of 469 by 400 lands at (469, 400).
QPoint framePosition(int index, const FrameLayout &layout)
{
    return QPoint((index % layout.perRow) * layout.width, (index / layout.perRow) * layout.height);
}

void ChannelFrames::create()
{
    for (int i = 0; i < Count; ++i) {
        if (m_frames[size_t(i)])
            continue;
        auto *f = new TPell(m_area);
        f->setObjectName(QStringLiteral("TPell%1").arg(i));
        f->SetImageList(nullptr);
        f->hide();
        m_frames[size_t(i)] = f;
        // Runs after the frame is stored, so the handler can already use frame(i). It has to be
        // set before the first create(), since existing frames are skipped later.
        if (onCreated)
            onCreated(f, i);
    }
}

void ChannelFrames::apply(const Configuration &config, const FrameSettings &settings,
                          const FrameLayout &layout)
{
    create();
    for (int i = 0; i < Count; ++i) {
        TPell *f = m_frames[size_t(i)];
        f->State().ShowImages = layout.showImages;
        f->State().ShowChannelOverview = layout.showChannelOverview;
        const QPoint at = framePosition(i, layout);
        f->setGeometry(at.x(), at.y(), layout.width, layout.height);
        if (i >= settings.channelCount) {
            f->hide();
            continue;
        }
        // A disabled channel is still shown, just greyed out by Qt.
        f->setEnabled(config.channel(i).enabled);
        f->show();
        f->RepositonControls();
    }
}
