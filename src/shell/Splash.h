#pragma once
// TfSplash: the start-up window. It is modal while the start-up tick loads the
// configuration and opens the port, and the tick closes it.

#include <QDialog>

class QEventLoop;
class QLabel;

class TfSplash : public QDialog
{
    Q_OBJECT

public:
    explicit TfSplash(QWidget *parent = nullptr);

    // Fills the window and shows it modally; returns when the start-up closes it. With
    // "Splash Screen" off in the tools settings it has no size but is still modal, so the
    // start-up runs the same way.
    int FormCreate();
    bool shownVisibly() const { return m_visible; }
    QLabel *versionLabel() const { return m_version; }

    // Closing may come before the modal loop has started (showing the window runs
    // events): the loop is then not entered at all.
    void done(int result) override;

private:
    QLabel *m_version = nullptr;
    QLabel *m_notice = nullptr;
    bool m_visible = true;
    bool m_finished = false;
    QEventLoop *m_loop = nullptr;
};
