/*
 * Loads a station's own state pictures and drives the flashing of the channels. The table fixes
 * the order, so a position in the loaded list means the same state as that position in the table.
 * The flash tick is separate from the loading: it flips one phase and hands it to the frames in
 * use and, at times, to the batch view.
 */
#include "shell/StatePictures.h"

#include "platform/Paths.h"
#include "engine/BrixScript.h"
#include "engine/PellState.h"
#include "shell/MainLoop.h"
#include "shell/Startup.h"

#include <QPainter>

// Two entries a state, at 2k and 2k + 1: 4 and 5 are Now Programming.
const std::array<StateBitmap, StateBitmapCount> DefaultStateBitmaps = {{
    {"Programming Stopped 1", "Wait.bmp"},
    {"Programming Stopped 2", "Wait.bmp"},
    {"Waiting for Target 1", "Connect1.bmp"},
    {"Waiting for Target 2", "Connect2.bmp"},
    {"Now Programming 1", "Program3.bmp"},
    {"Now Programming 2", "Program6.bmp"},
    {"Programming Success 1", "Pass1.bmp"},
    {"Programming Success 2", "Pass2.bmp"},
    {"Programming Error 1", "BrixError1.bmp"},
    {"Programming Error 2", "BrixError2.bmp"},
    {"Fail 1", "Fail1.bmp"},
    {"Fail 2", "Fail2.bmp"},
    {"Comms Error 1", "CommsError1.bmp"},
    {"Comms Error 2", "CommsError2.bmp"},
    {"Wait for Database 1", "WAITdb2.bmp"},
    {"Wait for Database 2", "WAITdb2.bmp"},
    {"Barcode 1", "WaitBarcode.bmp"},
    {"Barcode 2", "WaitBarcode.bmp"},
}};

bool LoadBitmaps(const QString &bitmapsPath, const std::function<QString(int, const QString &)> &fileOf,
                 QList<QImage> &pictures)
{
    pictures.clear();
    for (int i = 0; i < StateBitmapCount; ++i) {
        const QString def = QString::fromLatin1(DefaultStateBitmaps[size_t(i)].file);
        const QString name = fileOf ? fileOf(i, def) : def;
        QImage loaded;
        if (!loaded.load(Paths::findFile(bitmapsPath, name))) {
            // One unreadable picture drops those already loaded, so the caller gets 18 or none.
            pictures.clear();
            return false;
        }
        // Cut or extended, never scaled.
        QImage sized(175, 140, QImage::Format_RGB32);
        // A new QImage has undefined pixels; a 100 x 100 picture leaves 75 columns and 40 rows of
        // this white.
        sized.fill(Qt::white);
        QPainter painter(&sized);
        painter.drawImage(0, 0, loaded);
        painter.end();
        pictures.append(sized);
    }
    return true;
}

void MainLoop::timerFlashTimer()
{
    TBrixScript &s = m_station.Script();
    if (m_closed || s.CloseRequested)
        return;
    m_flashPhase = !m_flashPhase;
    for (int i = 0; i < m_station.ChannelCount && i < TBrixScript::MaxChannels; ++i) {
        if (!s.ChannelFrames[size_t(i)] || s.CloseRequested)
            continue;
        // An exception from one channel's frame must not keep the others from flashing.
        try {
            s.frame(i).FlashBitmap(m_flashPhase);
        } catch (...) {
        }
    }
    // The batch id flashes only while counting is on and the batch is closed; otherwise the window
    // needs no refresh from here.
    if (m_station.BatchCounting && !m_station.BatchOpen) {
        m_batchView.idFlash = m_flashPhase;
        changed();
    }
}
