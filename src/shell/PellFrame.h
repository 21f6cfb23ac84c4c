#pragma once
// TPell: one channel's panel on the main window. It owns the channel's run state
// (State()), which the script engine reads and writes, shows it, lays itself out in one of
// three size modes and forwards the operator's clicks to the state's rules.

#include "engine/PellState.h"
#include "shell/PellView.h"

#include <QFrame>
#include <QList>
#include <QPixmap>

#include <functional>
#include <memory>

class QAction;
class QLabel;
class QMenu;
class QPushButton;
class QTreeWidget;

class TPell : public QFrame
{
    Q_OBJECT

public:
    explicit TPell(QWidget *AOwner = nullptr);
    ~TPell() override;

    PellState &State() { return m_state; }
    const PellState &State() const { return m_state; }

    // Mouse and double-click on the frame or one of its labels and pictures.
    std::function<void(TPell *Sender, Qt::MouseButton Button, Qt::KeyboardModifiers Shift, int X, int Y)>
        OnMouseDown;
    std::function<void(TPell *Sender)> OnDblClick;

    // Custom state pictures (18, in the order of the built-in ones); nullptr for the
    // built-in pictures. The caller keeps the list alive while it is set.
    void SetImageList(const QList<QPixmap> *list);
    const QList<QPixmap> *GetImageList() const { return m_imageList; }
    void GetImage(int Index);
    void FlashBitmap(bool FirstImage);

    // Code texts in the frame's wording.
    void GetCommsErrorMessage(int Error, QString &Result) const { m_state.GetCommsErrorMessage(Error, Result); }
    void GetSystemMessage(int SystemStatus, QString &sCaption, QString &sHint) const
    {
        m_state.GetSystemMessage(SystemStatus, sCaption, sHint);
    }
    QString GetCommsErrorText(int Error) const { return m_state.GetCommsErrorText(Error); }
    QString GetSystemErrorText(int Error) const { return m_state.GetSystemErrorText(Error); }

    void RepositonControls();
    void AutoSize();
    void UpdateLabelWidths();
    // Fills the frame with sample content for looking at the layout.
    void Test();

    // The last layout pass, for checks.
    const PellLayoutResult &lastLayout() const { return m_view.layout(); }
    // Brings every child control up to date with the state.
    void refresh();
    // How a change of the state reaches the widgets. Unset, it is shown at once; set, the
    // frame only marks itself stale and calls the scheduler (the main window gathers the
    // changes of all frames, see DisplayRefresh), and refreshIfStale() shows it.
    void setRefreshScheduler(std::function<void(TPell *)> schedule);
    void refreshIfStale();
    bool isStale() const { return m_stale; }

    // The buttons' clicks; the Abort button and the Connect button share one handler.
    void sbtnConnectClick(QObject *Sender);

    void setVisible(bool visible) override;

protected:
    void resizeEvent(QResizeEvent *event) override;
    void changeEvent(QEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void buildControls();
    void stateChanged();
    void syncLists();
    void bringImageToFront();
    QPixmap glyph(int index) const;

    PellState m_state;
    PellView m_view;
    const QList<QPixmap> *m_imageList = nullptr;
    int CachedImageIndex = -1;
    int CachedImageSize = -1;
    bool m_refreshing = false;
    bool m_laidOut = false;
    bool m_stale = false;
    bool m_relayoutDue = false; // the state asked for a relayout, not yet done
    std::function<void(TPell *)> m_scheduleRefresh;
    // What the widgets show already, so that a refresh touches only what changed.
    int m_shownTag = -1;
    bool m_tagShown = false;
    QLabel *m_imageInFront = nullptr;
    struct FittedText
    {
        bool valid = false;
        QString text;
        QSize size;
        QFont font;
        bool wrap = false;
        QString shown;
    };
    QString fittedText(FittedText &cache, const QLabel *label, const QString &caption);
    FittedText m_fittedError;
    FittedText m_fittedLargeError;
    // Everything of the state that a refresh shows, as last shown: a change that came and
    // went between two showings (a channel's updating mark) costs no widget work.
    struct Shown;
    std::unique_ptr<Shown> m_shown;
    Shown shownState() const;

public:
    QLabel *labName = nullptr;
    QLabel *labTitle = nullptr;
    QLabel *labNotes = nullptr;
    QLabel *labNotes2 = nullptr;
    QLabel *Image1 = nullptr;
    QLabel *Image2 = nullptr;
    QLabel *labStatus = nullptr;
    QLabel *labCurrentStatus = nullptr;
    QLabel *labErrorMess = nullptr;
    QLabel *labBarcode = nullptr;
    QLabel *labLargeCurrentStatus = nullptr;
    QLabel *labLargeErrorMess = nullptr;
    QLabel *labScript = nullptr;
    QLabel *labScriptTime = nullptr;
    QLabel *labVersion = nullptr;
    QFrame *panID = nullptr;
    QLabel *labDatabaseID = nullptr;
    QLabel *labID = nullptr;
    QLabel *labScriptTime2 = nullptr;
    QFrame *panChannels = nullptr;
    QFrame *panChannelsTop = nullptr;
    QLabel *labSummary = nullptr;
    QTreeWidget *lvInfo = nullptr;
    QTreeWidget *lvChannels = nullptr;
    QTreeWidget *lvTests = nullptr;
    QPushButton *btnConnect = nullptr;
    QPushButton *btnAbort = nullptr;
    QPushButton *btnReport = nullptr;
    QPushButton *btnPrint = nullptr;
    QMenu *pmReport = nullptr;
    QAction *miGenerateReport = nullptr;
};
