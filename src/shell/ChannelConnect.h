#pragma once
// The main window's ways of pressing the channel frames' Connect buttons, without a
// window: Connect All and Disconnect All, the connection panel that mirrors channel 0's
// buttons in broadcast mode, and the keyboard shortcuts (Ctrl+Alt+0..9 and A..F for
// channels 0 to 15, and the configured connect key for channel 0).
//
// A button is pressed only when it shows channel 0's connect or disconnect text, so a
// frame in any other state (aborting, disconnecting, a custom caption) is never touched.
// Pressing runs the frame's own click rule (PellState::ConnectButtonClick), exactly as a
// mouse click does.

#include <QString>

#include <Qt>

class Station;

// The panel on the main window that stands in for channel 0's buttons in broadcast mode.
struct ConnectionPanel
{
    bool visible = false;        // panConnection: shown in broadcast mode
    bool connectVisible = false; // its Connect button, shown while channel 0 connects by hand
    QString connectCaption = QStringLiteral("Connect");
    bool connectEnabled = true;
    bool abortEnabled = true;
};

class ChannelConnect
{
public:
    explicit ChannelConnect(Station &station) : m_station(station) {}

    // Connect All (the action and the panel's Connect button): presses every button that
    // shows the same text as the panel's button, when that is the connect or the
    // disconnect text.
    void actConnectAllExecute();
    // Disconnect All: presses every visible button that shows the disconnect text.
    void actDisconnectAllExecute();
    // Both actions are offered exactly while auto programming is on.
    bool connectAllEnabled() const;

    // A frame's connect state changed: in broadcast mode, channel 0's buttons are mirrored
    // on the panel. True when the panel changed.
    bool PellConnectStateChnage(int channel);
    // The configuration load: the panel shows in broadcast mode.
    void setPanelVisible(bool visible) { panel.visible = visible; }

    // Ctrl and Alt held with a digit (0..9) or a letter key A..F (10..15) of the main
    // keyboard: the channel, else -1. key is a Qt::Key; Shift and Caps Lock do not matter.
    static int channelForKey(int key, Qt::KeyboardModifiers modifiers);
    // TfPell::FormKeyDown: presses the channel's button for such a key. True when the key
    // selected a channel.
    bool FormKeyDown(int key, Qt::KeyboardModifiers modifiers);
    // TfPell::FormKeyPress: the typed character, in upper case, against the connect key.
    bool FormKeyPress(QChar typed);
    // Presses the channel's button when its frame is visible and enabled and the button is
    // enabled and shows the connect or the disconnect text. True when it was pressed.
    bool ClickChannel(int channel);

    ConnectionPanel panel;

private:
    QString connectText() const;
    QString disconnectText() const;

    Station &m_station;
};
