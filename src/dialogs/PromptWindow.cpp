#include "dialogs/PromptWindow.h"

#include "platform/OperatorPrompts.h"
#include "platform/Registry.h"

#include <QGuiApplication>
#include <QLabel>
#include <QScopeGuard>
#include <QScreen>
#include <QTextEdit>

const QString PromptWindow::PlacementKey = QStringLiteral("Software\\Vantora\\Tools");

PromptWindow::PromptWindow(const QString &formName) : QDialog(nullptr)
{
    setObjectName(formName);
    setModal(true);
    setFont(QFont(QStringLiteral("Tahoma"), 8));
}

QLabel *PromptWindow::createChannelName(QWidget *parent)
{
    auto *label = new QLabel(parent);
    label->setObjectName(QStringLiteral("labChannelName"));
    QFont font(QStringLiteral("Tahoma"));
    font.setPointSize(16);
    label->setFont(font);
    label->setTextFormat(Qt::PlainText);
    return label;
}

QTextEdit *PromptWindow::createMessageView(QWidget *parent)
{
    auto *view = new QTextEdit(parent);
    view->setObjectName(QStringLiteral("rve"));
    view->setReadOnly(true);
    view->setTextInteractionFlags(Qt::NoTextInteraction);
    view->setFocusPolicy(Qt::NoFocus);
    // The page itself is disabled; its scroll bars stay usable for a long text.
    view->viewport()->setEnabled(false);
    QPalette page = view->palette();
    for (QPalette::ColorRole role : {QPalette::Text, QPalette::Base, QPalette::WindowText})
        page.setColor(QPalette::Disabled, role, page.color(QPalette::Active, role));
    view->setPalette(page);
    view->viewport()->setPalette(page);
    return view;
}

int PromptWindow::showModal()
{
    LoadPreferences();
    const auto save = qScopeGuard([this] { SavePreferences(); });
    return exec();
}

void PromptWindow::reject()
{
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
    if (!stored.isEmpty() && restoreGeometry(stored))
        return;
    if (!stored.isEmpty())
        qCInfo(lcDialogs) << "stored placement of" << objectName() << "not usable";
    setWindowState(Qt::WindowNoState);
    move(designedPlace());
}

void PromptWindow::SavePreferences()
{
    RegIniFile registry(PlacementKey);
    if (!registry.WriteBinaryData(objectName(), saveGeometry()))
        qCInfo(lcDialogs) << "placement of" << objectName() << "not stored";
}
