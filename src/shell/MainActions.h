#pragma once
// The main window's login, tool, bulk-connect and overview controls (built and wired in
// MainActions.cpp; the rules are MainLoop's, ChannelConnect's and ChannelOverview's).

class QAction;
class QFrame;
class QLabel;
class QPushButton;
class QTreeWidget;

struct MainActionsUi
{
    QAction *actLogin = nullptr;
    QAction *actChangePassword = nullptr;
    QAction *actUpload = nullptr;
    QAction *actFirmwareUpgrade = nullptr;
    QAction *actSieve = nullptr;
    QAction *actConnectAll = nullptr;
    QAction *actDisconnectAll = nullptr;
    QAction *actShowOverview = nullptr;
    QAction *actExit = nullptr;
    QAction *actProjectImageCheck = nullptr;
    QLabel *panelMode = nullptr; // status panel 2: the login mode
    QFrame *panConnection = nullptr;
    QPushButton *btnConnect = nullptr;
    QPushButton *btnAbortAll = nullptr;
    QFrame *panOverview = nullptr;
    QTreeWidget *lvOverview = nullptr;
    // The batch panel collapses to its title once the window is 960 pixels high or less.
    bool batchAutoHide = false;
};
