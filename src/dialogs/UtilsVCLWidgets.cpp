#include "dialogs/UtilsVCLWidgets.h"

#include "platform/UtilsVCL.h"

#include <QAbstractItemDelegate>
#include <QAbstractItemView>
#include <QLineEdit>
#include <QScreen>
#include <QTextEdit>
#include <QValidator>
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

namespace {

class CharacterLimit : public QValidator
{
public:
    CharacterLimit(qsizetype count, QObject *parent) : QValidator(parent), m_count(count) {}
    State validate(QString &input, int &pos) const override
    {
        input = leftCharacters(input, m_count);
        pos = qMin(pos, int(input.size()));
        return Acceptable;
    }

private:
    qsizetype m_count;
};

} // namespace

void limitCharacters(QLineEdit *edit, qsizetype count)
{
    edit->setValidator(new CharacterLimit(count, edit));
}
