/*
 * Builds the parts operator prompts have in common and runs a prompt as a modal window that
 * remembers its geometry. A prompt first creates its page, buttons and labels through the helpers,
 * then showModal() restores the placement, waits for the answer and stores the placement again.
 * Buttons, Escape and the close box all end in done() with an OperatorPrompts result, which
 * showModal() returns. The object name set in the constructor is the key that ties a window to its
 * stored placement.
 */
#include "dialogs/PromptWindow.h"

#include "dialogs/PromptRichText.h"
#include "platform/OperatorPrompts.h"
#include "platform/Registry.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScopeGuard>
#include <QScreen>
#include <QTextEdit>
#include <QVBoxLayout>

const QString PromptWindow::PlacementKey = QStringLiteral("Software\\Vantora\\Tools");

PromptWindow::PromptWindow(const QString &formName) : QDialog(nullptr)
{
    // LoadPreferences() and SavePreferences() use this name as the registry value, so two forms
    // with the same name would share one placement, and a changed name loses the stored one.
    setObjectName(formName);
    setModal(true);
    setFont(QFont(QStringLiteral("Tahoma"), 8));
}

// Installs the window's own layout. A widget can have just one, so a prompt calls either this or
// createFilePage(), and only once.
QVBoxLayout *PromptWindow::createMessagePage(QLabel *&channelName, QTextEdit *&view)
{
    channelName = new QLabel(this);
    channelName->setObjectName(QStringLiteral("labChannelName"));
    channelName->setFont(largeFont());
    // Keeps Qt from reading markup into a name that contains angle brackets.
    channelName->setTextFormat(Qt::PlainText);

    auto *panMessage = new QWidget(this);
    panMessage->setObjectName(QStringLiteral("panMessage"));
    view = new QTextEdit(panMessage);
    view->setObjectName(QStringLiteral("rve"));
    view->setReadOnly(true);
    view->setTextInteractionFlags(Qt::NoTextInteraction);
    view->setFocusPolicy(Qt::NoFocus);
    // The page itself is disabled; its scroll bars stay usable for a long text.
    view->viewport()->setEnabled(false);
    // A disabled viewport paints with the Disabled colours, which would grey the message. Copying
    // the Active colours over them keeps it readable, and the viewport gets the palette as well
    // because it does the painting.
    QPalette colours = view->palette();
    for (QPalette::ColorRole role : {QPalette::Text, QPalette::Base, QPalette::WindowText})
        colours.setColor(QPalette::Disabled, role, colours.color(QPalette::Active, role));
    view->setPalette(colours);
    view->viewport()->setPalette(colours);
    auto *message = new QVBoxLayout(panMessage);
    message->setContentsMargins(8, 8, 8, 8);
    message->addWidget(view);

    auto *page = new QVBoxLayout(this);
    page->setContentsMargins(0, 0, 0, 0);
    page->setSpacing(0);
    auto *top = new QHBoxLayout;
    top->setContentsMargins(12, 8, 12, 0);
    top->addWidget(channelName);
    page->addLayout(top);
    // The stretch of 1 gives spare height to the message; panels added below without a stretch
    // keep their natural height.
    page->addWidget(panMessage, 1);
    return page;
}

QFont PromptWindow::largeFont()
{
    return promptFont(16);
}

QFont PromptWindow::promptFont(int pointSize, bool bold)
{
    QFont font(QStringLiteral("Tahoma"));
    font.setPointSize(pointSize);
    font.setBold(bold);
    return font;
}

QLabel *PromptWindow::createDescription()
{
    auto *label = new QLabel(this);
    label->setObjectName(QStringLiteral("labDesc"));
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    label->setFont(promptFont(19, true));
    label->setMargin(8);
    label->setAutoFillBackground(true);
    label->setBackgroundRole(QPalette::Base); // the window colour, white
    return label;
}

void PromptWindow::showMessage(QTextEdit *view, const QString &text, bool isRTF)
{
    // The view already shows a fallback when an error comes back, so logging it is enough. The log
    // names the window by its title, which therefore has to be set before this call.
    const QString error = PromptRichText::load(*view->document(), text, isRTF);
    if (!error.isEmpty())
        qCWarning(lcDialogs).noquote() << "prompt" << windowTitle() << "shows no RTF:" << error;
}

QPushButton *PromptWindow::createButton(const QString &caption, const char *name, const QString &hint)
{
    // The button has no action yet: the caller connects it, as createOkCancelPanel() does for its
    // two.
    auto *button = new QPushButton(caption, this);
    button->setObjectName(QLatin1String(name));
    button->setToolTip(hint);
    button->setMinimumSize(100, 33);
    return button;
}

QLineEdit *PromptWindow::createBigEdit(QWidget *parent, const char *name, const QColor &colour)
{
    auto *edit = new QLineEdit(parent);
    edit->setObjectName(QLatin1String(name));
    edit->setReadOnly(true);
    edit->setFont(promptFont(24, true));
    QPalette palette = edit->palette();
    palette.setColor(QPalette::Text, colour);
    edit->setPalette(palette);
    return edit;
}

QLabel *PromptWindow::createLabel(QWidget *parent, const char *name, const QString &text)
{
    auto *l = new QLabel(text, parent);
    l->setObjectName(QLatin1String(name));
    return l;
}

// Creates the two widgets and hands them back through the references; placing them in a layout is
// left to the caller.
void PromptWindow::createScriptName(QLabel *&label, QLineEdit *&edit, const QString &scriptName)
{
    label = createLabel(this, "labScriptName", QStringLiteral("Script File Name"));
    edit = createBigEdit(this, "edScriptName", Qt::black);
    edit->setText(scriptName);
}

void PromptWindow::createFilePage(QLayout *grid, QWidget *buttons)
{
    auto *page = new QVBoxLayout(this);
    page->setContentsMargins(0, 0, 0, 0);
    page->setSpacing(0);
    page->addLayout(grid, 1);
    page->addWidget(buttons);
}

QWidget *PromptWindow::createOkCancelPanel(QPushButton *&ok, QPushButton *&cancel)
{
    ok = createButton(QStringLiteral("&OK"), "btnOK");
    ok->setDefault(true);
    ok->setEnabled(false);
    cancel = createButton(QStringLiteral("&Cancel"), "btnCancel");
    // Closes through done() with the program's own result codes, since accept() would report
    // QDialog's.
    connect(ok, &QPushButton::clicked, this, [this] { done(OperatorPrompts::ResultOk); });
    connect(cancel, &QPushButton::clicked, this, [this] { done(OperatorPrompts::ResultCancel); });
    return createButtonPanel({ok, cancel});
}

QWidget *PromptWindow::createButtonPanel(const QList<QPushButton *> &buttons)
{
    auto *panel = new QWidget(this);
    panel->setObjectName(QStringLiteral("panButtons"));
    auto *row = new QHBoxLayout(panel);
    row->setContentsMargins(8, 4, 8, 8);
    // The stretch comes before the buttons and takes the free width, which pushes them to the
    // right in list order. Adding them to this row also makes them children of the panel.
    row->addStretch();
    for (QPushButton *button : buttons)
        row->addWidget(button);
    return panel;
}

int PromptWindow::showModal()
{
    LoadPreferences();
    // Set up after loading, so the placement is written only once loading has finished. It runs
    // after exec() has produced the result, on a normal return and on an exception.
    const auto save = qScopeGuard([this] { SavePreferences(); });
    return exec();
}

void PromptWindow::reject()
{
    // QDialog calls reject() for Escape and for closing the window; the base version would end
    // with 0.
    done(OperatorPrompts::ResultCancel);
}

QPoint PromptWindow::designedPlace()
{
    const QScreen *screen = QGuiApplication::primaryScreen();
    return screen ? screen->availableGeometry().topLeft() : QPoint(0, 0);
}

QByteArray PromptWindow::storedPlacement(const QString &formName)
{
    return RegIniFile(PlacementKey).ReadBinaryData(formName);
}

void PromptWindow::LoadPreferences()
{
    // A placement that cannot be read or used is no reason to keep the operator waiting:
    // the window opens where it was designed to.
    const QByteArray stored = storedPlacement(objectName());
    // restoreGeometry() returns false for data it does not recognise, and the code below then
    // places the window. The log entry there is limited to a placement that exists but fails, so a
    // first opening stays quiet.
    if (!stored.isEmpty() && restoreGeometry(stored))
        return;
    if (!stored.isEmpty())
        qCInfo(lcDialogs) << "stored placement of" << objectName() << "not usable";
    // Clears a maximised or full-screen state first, so that the position set next takes effect.
    setWindowState(Qt::WindowNoState);
    move(m_centredOnOwner ? centredPlace() : designedPlace());
}

QPoint PromptWindow::centredPlace() const
{
    QRect owner;
    if (const QWidget *active = QApplication::activeWindow(); active && active != this)
        owner = active->frameGeometry();
    else if (const QScreen *screen = QGuiApplication::primaryScreen())
        owner = screen->availableGeometry();
    // Subtracts half the window's size from the owner's centre. For an owner of 1000 by 800 at 0,0
    // the centre is 499,399, so a window of 400 by 300 goes to 299,249.
    return owner.center() - QPoint(width() / 2, height() / 2);
}

void PromptWindow::SavePreferences()
{
    RegIniFile registry(PlacementKey);
    // A failed write is only logged: the operator's answer must not depend on it.
    if (!registry.WriteBinaryData(objectName(), saveGeometry()))
        qCInfo(lcDialogs) << "placement of" << objectName() << "not stored";
}
