#include "dialogs/UtilsVCLWidgets.h"

#include "platform/UtilsVCL.h"

#include <QAbstractItemDelegate>
#include <QAbstractItemView>
#include <QScreen>
#include <QTextEdit>
#include <QWidget>

void AddBoldEntry(QTextEdit *control, const QString &Text)
{
    AddColorBoldEntry(control, control->textColor(), Text, -1);
}

QTextCursor NewEntryCursor(QTextEdit *control, int Index)
{
    return NewEntryCursor(control->document(), Index);
}

void AddColorBoldEntry(QTextEdit *control, const QColor &Color, const QString &Text, int Index)
{
    AddColorBoldEntry(control->document(), Color, Text, Index);
    // What is typed next is plain black again.
    QTextCharFormat plain;
    plain.setFontWeight(QFont::Normal);
    plain.setForeground(QColor(Qt::black));
    control->setCurrentCharFormat(plain);
}

void DisableControlTheme(QWidget *control)
{
    if (control)
        control->setStyle(nullptr);
}

void centreOnScreen(QWidget *window)
{
    if (const QScreen *where = window->screen()) {
        QRect frame = window->frameGeometry();
        frame.moveCenter(where->availableGeometry().center());
        window->move(frame.topLeft());
    }
}

void commitOpenEditor(QAbstractItemView *view)
{
    const QModelIndex index = view->currentIndex();
    QWidget *editor = index.isValid() ? view->indexWidget(index) : nullptr;
    QAbstractItemDelegate *delegate = index.isValid() ? view->itemDelegateForIndex(index) : nullptr;
    if (!editor || !delegate)
        return;
    emit delegate->commitData(editor);
    emit delegate->closeEditor(editor, QAbstractItemDelegate::NoHint);
}
