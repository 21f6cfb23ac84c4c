/*
 * Shows the document held by m_state in a text editor window with a context menu for clipboard,
 * font and print. File operations, activation and the question of whether the window may close go
 * to m_state; the window then copies the resulting caption and plain-text setting back through
 * showState. The close button, Escape and closeWithoutQuestion all end in closeEvent, where
 * m_state accepts or refuses. An accepted close also deletes the window, so a caller must not keep
 * using its pointer afterwards.
 */
#include "shell/ModalEdit.h"

#include "platform/KWMessageDlg.h"
#include "shell/Startup.h"

#include <QAction>
#include <QCloseEvent>
#include <QFontDialog>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QMenu>
#include <QPrintDialog>
#include <QPrinter>
#include <QPushButton>
#include <QScreen>
#include <QTextEdit>
#include <QTextOption>
#include <QVBoxLayout>

TfModalEdit::TfModalEdit(QWidget *owner) : QWidget(owner, Qt::Window | Qt::WindowSystemMenuHint)
{
    setObjectName(QStringLiteral("fModalEdit"));
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(m_state.caption());

    Editor = new QTextEdit(this);
    Editor->setObjectName(QStringLiteral("Editor"));
    // The editor works directly on m_state's document, so edits need no copying back before a
    // save. setDocument does not hand over ownership.
    Editor->setDocument(&m_state.document());
    Editor->setFrameShape(QFrame::NoFrame);
    Editor->setTabChangesFocus(false);
    Editor->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    Editor->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff); // it starts wrapping
    Editor->setContextMenuPolicy(Qt::CustomContextMenu);

    auto *bottom = new QWidget(this);
    auto *buttons = new QHBoxLayout(bottom);
    buttons->addStretch();
    btnClose = new QPushButton(QStringLiteral("&Close"), bottom);
    btnClose->setObjectName(QStringLiteral("btnClose"));
    btnClose->setDefault(true);
    buttons->addWidget(btnClose);
    connect(btnClose, &QPushButton::clicked, this, &QWidget::close);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(Editor, 1);
    layout->addWidget(bottom);

    // The close button is also the cancel button.
    auto *cancel = new QAction(this);
    cancel->setShortcut(Qt::Key_Escape);
    cancel->setShortcutContext(Qt::WindowShortcut);
    connect(cancel, &QAction::triggered, this, &QWidget::close);
    addAction(cancel);

    const auto action = [this](const QString &text, const char *name) {
        auto *a = new QAction(text, this);
        a->setObjectName(QLatin1String(name));
        return a;
    };
    actCut = action(QStringLiteral("Cu&t"), "actCut");
    actCut->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_X));
    actCopy = action(QStringLiteral("&Copy"), "actCopy");
    actCopy->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_C));
    actPaste = action(QStringLiteral("&Paste"), "actPaste");
    actPaste->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_V));
    actFont = action(QStringLiteral("Change &Font..."), "actFont");
    actPrint = action(QStringLiteral("&Print"), "actPrint");
    // New and Word Wrap are actions of the window that no menu offers.
    actNew = action(QStringLiteral("&New"), "actNew");
    actWordWrap = action(QStringLiteral("&Word Wrap"), "actWordWrap");
    // Starts checked to match QTextEdit's default wrap mode, WidgetWidth.
    actWordWrap->setCheckable(true);
    actWordWrap->setChecked(true);
    addAction(actNew);
    addAction(actWordWrap);
    connect(actCut, &QAction::triggered, Editor, &QTextEdit::cut);
    connect(actCopy, &QAction::triggered, Editor, &QTextEdit::copy);
    connect(actPaste, &QAction::triggered, Editor, &QTextEdit::paste);
    connect(actFont, &QAction::triggered, this, &TfModalEdit::actFontExecute);
    connect(actPrint, &QAction::triggered, this, &TfModalEdit::actPrintExecute);
    connect(actNew, &QAction::triggered, this, &TfModalEdit::NewExecute);
    connect(actWordWrap, &QAction::triggered, this, &TfModalEdit::actWordWrapExecute);

    PopupMenu = new QMenu(this);
    PopupMenu->setObjectName(QStringLiteral("PopupMenu"));
    PopupMenu->addAction(actCut);
    PopupMenu->addAction(actCopy);
    PopupMenu->addAction(actPaste);
    PopupMenu->addSeparator();
    PopupMenu->addAction(actFont);
    PopupMenu->addSeparator();
    PopupMenu->addAction(actPrint);
    // For a scroll area the signal's position is in viewport coordinates, so the viewport does the
    // mapping, not the editor.
    connect(Editor, &QWidget::customContextMenuRequested, this,
            [this](const QPoint &at) { PopupMenu->popup(Editor->viewport()->mapToGlobal(at)); });

    resize(760, 560);
    // Needs the size set just above: at 760 by 560 rect().center() is (379, 279), so a screen
    // centre of (959, 519) puts the window at (580, 240).
    if (const QScreen *screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());
    showState();
}

// Child widgets would otherwise be deleted by the QWidget base destructor, which runs after this
// class's members are gone.
TfModalEdit::~TfModalEdit()
{
    // The editor shows the state's document: it goes first.
    delete Editor;
}

void TfModalEdit::showState()
{
    setWindowTitle(m_state.caption());
    // This governs what the user pastes or types from now on; formatting already in the document
    // stays.
    Editor->setAcceptRichText(!m_state.plainText());
}

void TfModalEdit::showDocumentFont()
{
    // The editor's own font would replace the document's on its next font change.
    const QTextOption option = m_state.document().defaultTextOption();
    Editor->setFont(m_state.document().defaultFont());
    Editor->setTabStopDistance(option.tabStopDistance());
}

bool TfModalEdit::OpenFile(const QString &file)
{
    // A failed open returns before the font, cursor and title are touched.
    if (!m_state.OpenFile(file))
        return false;
    showDocumentFont();
    Editor->moveCursor(QTextCursor::Start);
    showState();
    return true;
}

bool TfModalEdit::Save()
{
    // The title is refreshed whether or not the save succeeded; the caller learns the result from
    // the return value.
    const bool saved = m_state.Save();
    showState();
    return saved;
}

QString TfModalEdit::SaveAs()
{
    const QString name = m_state.SaveAs();
    showState();
    return name;
}

void TfModalEdit::NewExecute()
{
    m_state.NewExecute();
    showState();
}

void TfModalEdit::actFontExecute()
{
    bool ok = false;
    const QFont font = QFontDialog::getFont(&ok, Editor->font(), this);
    // Cancelling leaves the font alone. A chosen font applies to the whole editor, not to the
    // selection.
    if (ok)
        Editor->setFont(font);
}

void TfModalEdit::actPrintExecute()
{
    QPrinter printer;
    QPrintDialog dialog(&printer, this);
    if (dialog.exec() == QDialog::Accepted)
        print(printer);
}

bool TfModalEdit::print(QPrinter &printer)
{
    printer.setDocName(m_state.FileName);
    Editor->print(&printer);
    // QTextEdit::print returns nothing, so the printer's state afterwards is how a failure is
    // noticed.
    if (printer.printerState() == QPrinter::Error || printer.printerState() == QPrinter::Aborted) {
        printer.abort();
        const QString text = QStringLiteral("Printing %1 failed.").arg(m_state.FileName);
        qCWarning(lcShell).noquote() << text;
        KWMessageDlg(text, OperatorPrompts::MessageType::Error, OperatorPrompts::Ok);
        return false;
    }
    return true;
}

void TfModalEdit::actWordWrapExecute()
{
    // The new mode comes from the editor, not from the action's tick, which a click has already
    // flipped. From the initial WidgetWidth, wrap is false: lines stop wrapping, the horizontal
    // bar appears and the tick is cleared.
    const bool wrap = Editor->lineWrapMode() == QTextEdit::NoWrap;
    Editor->setLineWrapMode(wrap ? QTextEdit::WidgetWidth : QTextEdit::NoWrap);
    Editor->setHorizontalScrollBarPolicy(wrap ? Qt::ScrollBarAlwaysOff : Qt::ScrollBarAlwaysOn);
    actWordWrap->setChecked(wrap);
}

void TfModalEdit::closeWithoutQuestion()
{
    // Must precede close(), which runs closeEvent and its FormCloseQuery before returning.
    m_state.closeWithoutQuestion();
    close();
}

void TfModalEdit::closeEvent(QCloseEvent *event)
{
    if (m_state.FormCloseQuery())
        event->accept();
    else
        event->ignore();
    // Still valid after an accepted close, because WA_DeleteOnClose defers the deletion to the
    // event loop.
    showState();
}

void TfModalEdit::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    // ActivationChange arrives on losing activation too; the isActiveWindow test keeps
    // FormActivate from being called then. The cursor moves to the start when FormActivate returns
    // true.
    if (event->type() == QEvent::ActivationChange && isActiveWindow() && m_state.FormActivate()) {
        Editor->moveCursor(QTextCursor::Start);
        showState();
    }
}
