/*
 * Decides which channel frames' Connect buttons get pressed, by comparing each button's caption
 * with the texts held by channel 0. The bulk actions loop over the channels in use, while both key
 * handlers go through ClickChannel(). PellConnectStateChnage() copies channel 0's buttons to the
 * panel, and actConnectAllExecute() reads the caption back from there, so the panel must be up to
 * date before Connect All can pick the right text.
 */
#include "shell/ChannelConnect.h"

#include "engine/BrixScript.h"
#include "engine/PellState.h"
#include "shell/Startup.h"

namespace {

constexpr int kLastShortcutChannel = 15;

} // namespace

QString ChannelConnect::connectText() const
{
    return m_station.Script().frame(0).ConnectString;
}

QString ChannelConnect::disconnectText() const
{
    return m_station.Script().frame(0).DisconnectString;
}

bool ChannelConnect::connectAllEnabled() const
{
    return m_station.Script().AutoProgram;
}

void ChannelConnect::actConnectAllExecute()
{
    // Fixed before the loop: a press may change the panel's caption, and the remaining frames must
    // still be compared with the same text.
    QString text;
    if (panel.connectCaption == connectText())
        text = connectText();
    else if (panel.connectCaption == disconnectText())
        text = disconnectText();
    else
        return;
    TBrixScript &s = m_station.Script();
    for (int i = 0; i < m_station.ChannelCount && i < TBrixScript::MaxChannels; ++i) {
        PellState &f = s.frame(i);
        if (f.GetFrameEnabled() && f.btnConnect.enabled && f.btnConnect.caption == text)
            f.ConnectButtonClick();
    }
}

void ChannelConnect::actDisconnectAllExecute()
{
    const QString text = disconnectText();
    TBrixScript &s = m_station.Script();
    for (int i = 0; i < m_station.ChannelCount && i < TBrixScript::MaxChannels; ++i) {
        PellState &f = s.frame(i);
        if (f.GetFrameEnabled() && f.btnConnect.visible && f.btnConnect.enabled && f.btnConnect.caption == text)
            f.ConnectButtonClick();
    }
}

// True follows each copy, even when the panel already showed the same values. panel.visible is
// left alone.
bool ChannelConnect::PellConnectStateChnage(int channel)
{
    const TBrixScript &s = m_station.Script();
    if (channel != 0 || !s.DoBroadcastIfPossible || !s.ChannelFrames[0])
        return false;
    const PellState &f = s.frame(0);
    panel.connectVisible = f.GetManualConnect();
    panel.connectCaption = f.btnConnect.caption;
    panel.connectEnabled = f.btnConnect.enabled;
    panel.abortEnabled = f.btnAbort.enabled;
    return true;
}

int ChannelConnect::channelForKey(int key, Qt::KeyboardModifiers modifiers)
{
    // Keypad digits have the same key codes as the main row, so the modifier is what tells them
    // apart.
    if (!(modifiers & Qt::ControlModifier) || !(modifiers & Qt::AltModifier) || (modifiers & Qt::KeypadModifier))
        return -1;
    if (key >= Qt::Key_0 && key <= Qt::Key_9)
        return key - Qt::Key_0;
    // Key C gives 10 + 2 = 12.
    if (key >= Qt::Key_A && key <= Qt::Key_F)
        return 10 + key - Qt::Key_A;
    return -1;
}

bool ChannelConnect::FormKeyDown(int key, Qt::KeyboardModifiers modifiers)
{
    const int channel = channelForKey(key, modifiers);
    if (channel < 0 || channel > kLastShortcutChannel)
        return false;
    // The result is dropped: the key counts as used even when the button could not be pressed.
    ClickChannel(channel);
    return true;
}

bool ChannelConnect::FormKeyPress(QChar typed)
{
    // 0 turns the shortcut off. The typed character is raised to upper case first, so c and C both
    // arrive as 67 and the configured code has to be the upper-case one.
    const int key = m_station.ConnectShortcutKey;
    if (key == 0 || typed.toUpper().unicode() != key)
        return false;
    return ClickChannel(0);
}

bool ChannelConnect::ClickChannel(int channel)
{
    TBrixScript &s = m_station.Script();
    // The range test must come before the array access, and the slot may still be empty.
    if (channel < 0 || channel >= TBrixScript::MaxChannels || !s.ChannelFrames[size_t(channel)])
        return false;
    PellState &f = s.frame(channel);
    if (!f.GetVisible() || !f.GetFrameEnabled() || !f.btnConnect.enabled)
        return false;
    if (f.btnConnect.caption != connectText() && f.btnConnect.caption != disconnectText())
        return false;
    f.ConnectButtonClick();
    return true;
}
