/*
 * Runs the programmer scan behind a small progress window and then replaces that window with a
 * result box. The timer, or a direct caller, enters StartSearch(), which lets ProgSearchState
 * scan, picks the box by outcome and closes the dialog through done(). Abort, Escape and the close
 * box only raise the stop flag while m_scanning is set; the scan then returns Aborted, and
 * m_escaped decides between Rejected and Accepted. The panel panViewInfo is lent to the result
 * box, carrying either the information button or the choice list.
 */
#include "dialogs/ProgSearch.h"

#include "dialogs/ProgInfo.h"
#include "dialogs/WaitCursor.h"
#include "engine/BrixScript.h"
#include "platform/KWMessageDlg.h"

#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLoggingCategory>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QStyle>
#include <QTextOption>
#include <QTimer>
#include <QVBoxLayout>

#include <exception>

Q_DECLARE_LOGGING_CATEGORY(lcDialogs)

namespace {

// Plain text whose tabs stop every eight average characters, as the message boxes the
// result texts were laid out for expand them; a plain label stops every eight "x", which
// pushes the longer names one column too far.
class TabbedLabel : public QLabel
{
public:
    // Plain text is forced because a QLabel otherwise guesses the format and could read a text as
    // rich text.
    TabbedLabel(const QString &text, QWidget *parent) : QLabel(text, parent) { setTextFormat(Qt::PlainText); }

    QSize sizeHint() const override { return textRect().size() + QSize(1, 1); }
    // The minimum equals the full text size, so a layout cannot squeeze the label and cut off
    // columns.
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    // The base class is not called, so label settings such as alignment or word wrap have no
    // effect on what is drawn.
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setPen(palette().color(QPalette::WindowText));
        painter.drawText(QRectF(rect()), text(), option());
    }

private:
    // Painting and measuring both take their tab width from here; if they differed, the label's
    // size would no longer fit its text. With an average character width of 5 pixels the stops lie
    // 40 pixels apart.
    qreal tabStop() const { return 8.0 * fontMetrics().averageCharWidth(); }
    QTextOption option() const
    {
        QTextOption o(Qt::AlignLeft | Qt::AlignTop);
        o.setTabStopDistance(tabStop());
        o.setWrapMode(QTextOption::NoWrap);
        return o;
    }
    QRect textRect() const
    {
        // The 2000 pixel square is only room to lay the text out in; the result is the area the
        // text really takes. The tab width is a whole number already, so the cast to int loses
        // nothing.
        return fontMetrics().boundingRect(QRect(0, 0, 2000, 2000), Qt::AlignLeft | Qt::AlignTop | Qt::TextExpandTabs,
                                          text(), int(tabStop()));
    }
};

QLabel *tabbedLabel(const QString &text, QWidget *parent)
{
    return new TabbedLabel(text, parent);
}

QStyle::StandardPixmap iconOf(OperatorPrompts::MessageType type)
{
    switch (type) {
    case OperatorPrompts::MessageType::Warning: return QStyle::SP_MessageBoxWarning;
    case OperatorPrompts::MessageType::Error: return QStyle::SP_MessageBoxCritical;
    case OperatorPrompts::MessageType::Confirmation: return QStyle::SP_MessageBoxQuestion;
    default: return QStyle::SP_MessageBoxInformation;
    }
}

} // namespace

// The engine pointer is dereferenced at once, so it must not be null, and the engine must outlive
// the dialog. Without startScan the timer stays idle and the caller has to run StartSearch()
// itself.
TfProgSearch::TfProgSearch(QWidget *owner, TBrixScript *script, bool startScan, bool chooseOne)
    : QDialog(owner), m_engine(*script), m_state(*script, chooseOne)
{
    setObjectName(QStringLiteral("TfProgSearch"));
    setWindowTitle(QStringLiteral("Programmer Search"));
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
    // The result texts line their columns up with tabs, which suits the small dialog font.
    QFont font(QStringLiteral("Tahoma"));
    font.setPointSize(8);
    setFont(font);

    labNowSeaching = new QLabel(this);
    labNowSeaching->setObjectName(QStringLiteral("labNowSeaching"));
    labNowSeaching->setWordWrap(true);
    labNowSeaching->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    labNowSeaching->setMinimumSize(265, 48);

    Animate1 = new QProgressBar(this);
    Animate1->setObjectName(QStringLiteral("Animate1"));
    Animate1->setTextVisible(false);
    // A range of 0 to 1 shows an idle bar; StartSearch() switches to 0 to 0, which Qt draws as a
    // busy indicator.
    Animate1->setRange(0, 1);
    Animate1->setFixedHeight(14);

    btnAbort = new QPushButton(QStringLiteral("Abort"), this);
    btnAbort->setObjectName(QStringLiteral("btnAbort"));
    // Without this, Enter in the dialog could press Abort.
    btnAbort->setAutoDefault(false);
    connect(btnAbort, &QPushButton::clicked, this, &TfProgSearch::btnAbortClick);

    auto *bottom = new QHBoxLayout;
    bottom->addWidget(Animate1, 1);
    bottom->addSpacing(12);
    bottom->addWidget(btnAbort);
    auto *page = new QVBoxLayout(this);
    page->setContentsMargins(18, 10, 18, 10);
    page->addWidget(labNowSeaching, 1);
    page->addLayout(bottom);
    setFixedSize(330, 104);

    // Lent to the result box of a single programmer, or rebuilt as the choice list.
    panViewInfo = new QWidget(this);
    panViewInfo->setObjectName(QStringLiteral("panViewInfo"));
    panViewInfo->hide();
    grInfo = new QGroupBox(QStringLiteral("Options:"), panViewInfo);
    grInfo->setObjectName(QStringLiteral("grInfo"));
    SpeedButton3 = new QPushButton(QStringLiteral("    &View Programmer Information..."), grInfo);
    SpeedButton3->setObjectName(QStringLiteral("SpeedButton3"));
    SpeedButton3->setAutoDefault(false);
    SpeedButton3->setFlat(true);
    connect(SpeedButton3, &QPushButton::clicked, this, &TfProgSearch::SpeedButton3Click);
    auto *groupBox = new QVBoxLayout(grInfo);
    groupBox->addWidget(SpeedButton3, 0, Qt::AlignLeft);
    auto *panelBox = new QVBoxLayout(panViewInfo);
    panelBox->setContentsMargins(0, 0, 0, 0);
    panelBox->addWidget(grInfo);

    Timer1 = new QTimer(this);
    Timer1->setObjectName(QStringLiteral("Timer1"));
    Timer1->setSingleShot(true);
    Timer1->setInterval(100);
    connect(Timer1, &QTimer::timeout, this, &TfProgSearch::Timer1Timer);

    // repaint() draws the new text before it returns, whereas update() would wait for the event
    // loop while the scan moves on to the node.
    m_state.onProgress = [this](const QString &text) {
        labNowSeaching->setText(text);
        labNowSeaching->repaint();
    };
    // Last: the search uses everything above.
    if (startScan)
        Timer1->start();
}

// The exception is caught here so that it does not travel through Qt's event loop. By then the
// guard in StartSearch() has cleared m_scanning, so Abort, Escape and the close box end the dialog
// directly.
void TfProgSearch::Timer1Timer()
{
    Timer1->stop();
    try {
        StartSearch();
    } catch (const std::exception &e) {
        // The scan is left where it was; the window stays for the operator to close.
        qCWarning(lcDialogs) << "programmer search stopped:" << e.what();
    }
}

void TfProgSearch::StartSearch()
{
    ProgSearchState::Outcome outcome;
    {
        // Marks the scan as running for exactly the inner block, also when the scan throws. It
        // must be gone before the outcome is handled: with m_scanning still set, done() would take
        // the normal end for a close from outside and set m_closedDuringScan.
        struct Scanning
        {
            TfProgSearch &dialog;
            WaitCursor hourglass;
            explicit Scanning(TfProgSearch &d) : dialog(d)
            {
                dialog.m_scanning = true;
                dialog.m_escaped = false;
                dialog.Animate1->setRange(0, 0);
            }
            ~Scanning()
            {
                dialog.m_scanning = false;
                dialog.Animate1->setRange(0, 1);
            }
        } scanning(*this);
        outcome = m_state.StartSearch();
    }

    switch (outcome) {
    case ProgSearchState::Outcome::Aborted:
        // If done() already closed the window during the scan, this second call gives the same
        // accepted or rejected answer, because done() recorded it in m_escaped.
        done(m_escaped ? QDialog::Rejected : QDialog::Accepted);
        return;
    case ProgSearchState::Outcome::OneUnread:
        // Left on its progress text until the operator closes it.
        return;
    case ProgSearchState::Outcome::NoneFound:
        // Hiding a dialog run by exec() ends its event loop, but exec() returns only after this
        // function has finished, so the result set by done() at the end still counts.
        hide();
        CustomMB(m_state.failureText(), OperatorPrompts::MessageType::Error, nullptr);
        break;
    case ProgSearchState::Outcome::One:
        hide();
        if (CustomMB(m_state.singleText(), OperatorPrompts::MessageType::Information, panViewInfo) == ViewInformation) {
            TProgTypes model = ptUnknown;
            // A count of 0 keeps the channel choice hidden, since that needs more than one
            // programmer. The model is received because Display() asks for it and is not used
            // further.
            TfProgInfo::Display(&m_engine, 0, m_state.selectedProgrammer(), model);
        }
        break;
    case ProgSearchState::Outcome::Several:
        hide();
        if (m_state.chooseOne()) {
            buildChoiceList();
            CustomMB(m_state.severalText(), OperatorPrompts::MessageType::Information, panViewInfo);
        } else {
            CustomMB(m_state.severalText(), OperatorPrompts::MessageType::Information, nullptr);
        }
        break;
    }
    // Leaves stopRequested() true after a finished search too; the next scan clears the flag when
    // it starts.
    m_state.stop();
    done(QDialog::Accepted);
}

int TfProgSearch::CustomMB(const QString &text, OperatorPrompts::MessageType type, QWidget *panel)
{
    if (!panel) {
        KWMessageDlg(m_engine.prompts(), text, type, OperatorPrompts::Ok);
        return 0;
    }
    // The box belongs to this dialog's owner, because StartSearch() has hidden the dialog itself
    // by now.
    QDialog box(parentWidget());
    box.setObjectName(QStringLiteral("resultBox"));
    box.setFont(font());
    box.setWindowTitle(OperatorPrompts::captionFor(type));
    auto *icon = new QLabel(&box);
    icon->setPixmap(style()->standardIcon(iconOf(type)).pixmap(32, 32));
    auto *message = tabbedLabel(text, &box);
    message->setObjectName(QStringLiteral("message"));
    auto *ok = new QPushButton(QStringLiteral("OK"), &box);
    ok->setObjectName(QStringLiteral("btnOK"));
    ok->setDefault(true);
    ok->setMinimumWidth(75);
    connect(ok, &QPushButton::clicked, &box, [&box] { box.done(OperatorPrompts::ResultOk); });

    auto *grid = new QGridLayout(&box);
    grid->setContentsMargins(16, 16, 16, 12);
    grid->setHorizontalSpacing(16);
    grid->addWidget(icon, 0, 0, Qt::AlignTop);
    grid->addWidget(message, 0, 1);
    // The panel is only borrowed. Changing the parent hides a widget, hence the show() further
    // down.
    panel->setParent(&box);
    grid->addWidget(panel, 1, 1);
    grid->addWidget(ok, 2, 0, 1, 2, Qt::AlignHCenter);
    panel->show();

    // Set only while the box runs, so that SpeedButton3Click() can reach it; the box lives on the
    // stack and the pointer must not outlast it.
    m_resultBox = &box;
    const int result = box.exec();
    m_resultBox = nullptr;
    panel->hide();
    // The panel has to come back before the box is destroyed, since a widget deletes its children.
    panel->setParent(this);
    update();
    return result;
}

// Fills panViewInfo with one radio button per programmer found, in place of the Options group.
// Rows are placed by hand 20 pixels apart below the header: for three rows the last button starts
// at 60 and ends at 78, inside the list height of 80.
void TfProgSearch::buildChoiceList()
{
    grInfo->hide();
    const QList<ProgSearchState::Choice> rows = m_state.choices();
    auto *list = new QWidget(panViewInfo);
    list->setObjectName(QStringLiteral("choiceList"));
    tabbedLabel(QStringLiteral("Addr\tType\t\tFirmware\tSerial No"), list)->move(0, 2);
    for (int k = 0; k < rows.size(); ++k) {
        // Each choice text ends in a line break meant for the plain list; here it would add an
        // empty line to the label.
        auto *label = tabbedLabel(rows[k].text.trimmed(), list);
        label->move(50, 20 * k + 22);
        auto *radio = new QRadioButton(QString::number(rows[k].node), list);
        radio->setObjectName(QStringLiteral("Rad%1").arg(k));
        radio->setGeometry(0, 20 * k + 20, 35, 18);
        // The first button matches the selection of 0 that the scan leaves behind. It is checked
        // before the connection is made, so no selection is reported for it.
        radio->setChecked(k == 0);
        connect(radio, &QRadioButton::toggled, this, [this, k](bool checked) {
            // The signal also comes from the button being switched off, which must not select
            // anything. The value passed on is the row, not the node address: the second row
            // selects 1 even if its node is 5.
            if (checked)
                m_state.selectProgrammer(k);
        });
    }
    list->setFixedHeight(20 * int(rows.size()) + 20);
    list->setMinimumWidth(list->childrenRect().right() + 1);
    panViewInfo->layout()->addWidget(list);
}

// During a scan this only asks it to stop; StartSearch() then closes the dialog as accepted.
// Otherwise, for instance when the window was left open after an unread serial number, it closes
// at once.
void TfProgSearch::btnAbortClick()
{
    m_state.stop();
    if (!m_scanning)
        accept();
}

void TfProgSearch::done(int result)
{
    if (m_scanning) {
        m_state.stop();
        m_escaped = result == QDialog::Rejected;
        m_closedDuringScan = true;
    }
    QDialog::done(result);
}

void TfProgSearch::keyPressEvent(QKeyEvent *event)
{
    // Escape is kept from the base class, which would reject the dialog at once and so close the
    // window in the middle of the scan.
    if (event->key() != Qt::Key_Escape) {
        QDialog::keyPressEvent(event);
        return;
    }
    m_state.stop();
    m_escaped = true;
    if (!m_scanning)
        reject();
}

void TfProgSearch::closeEvent(QCloseEvent *event)
{
    if (m_scanning) {
        // The scan ends after its current node and then closes the window.
        m_state.stop();
        m_escaped = true;
        event->ignore();
        return;
    }
    // With no scan running the base class turns the close into reject().
    QDialog::closeEvent(event);
}

void TfProgSearch::SpeedButton3Click()
{
    // Ends the box with a result of its own, which CustomMB() returns and StartSearch() answers by
    // opening the information dialog.
    if (m_resultBox)
        m_resultBox->done(ViewInformation);
}
