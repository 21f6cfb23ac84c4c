/*
 * Shows the start-up window and holds FormCreate's caller in a nested event loop until done()
 * runs, the two sharing m_finished and m_loop so that a close counts whether it comes before or
 * during the loop.
 */
#include "shell/Splash.h"

#include "platform/Registry.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QLabel>
#include <QLayout>
#include <QVBoxLayout>

TfSplash::TfSplash(QWidget *parent) : QDialog(parent, Qt::SplashScreen)
{
    setObjectName(QStringLiteral("TfSplash"));
    setModal(true);
    auto *layout = new QVBoxLayout(this);
    m_version = new QLabel(this);
    m_notice = new QLabel(this);
    QFont big = m_version->font();
    big.setPointSize(big.pointSize() * 2);
    m_version->setFont(big);
    layout->addWidget(m_version);
    layout->addWidget(m_notice);
}

int TfSplash::FormCreate()
{
    m_version->setText(QStringLiteral("Corvane ") + QCoreApplication::applicationVersion());
    m_notice->setText(QStringLiteral("Vantora Corvane"));
    const RegIniFile tools(QStringLiteral("Software\\Vantora\\Tools"));
    m_visible = tools.ReadBool(QStringLiteral("Startup"), QStringLiteral("Splash Screen"), true);
    if (!m_visible) {
        // The layout would otherwise impose the minimum size of its labels on the window.
        layout()->setSizeConstraint(QLayout::SetNoConstraint);
        setFixedSize(0, 0);
    }
    else
        resize(420, 160);
    m_finished = false;
    setWindowModality(Qt::ApplicationModal);
    show();
    // A done() during show() found no loop to exit; one entered now would wait for a close that
    // has already happened.
    if (!m_finished) {
        QEventLoop loop;
        m_loop = &loop;
        loop.exec(QEventLoop::DialogExec);
        m_loop = nullptr;
    }
    return result();
}

void TfSplash::done(int result)
{
    QDialog::done(result);
    m_finished = true;
    if (m_loop)
        m_loop->exit();
}
