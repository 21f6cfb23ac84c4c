#include "dialogs/UtilsVCLWidgets.h"

#include "platform/UtilsVCL.h"

#include <QAbstractItemDelegate>
#include <QAbstractItemView>
#include <QLineEdit>
#include <QPointer>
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
    CharacterLimit(qsizetype count, QLineEdit *edit)
        : QValidator(edit), m_count(count), m_edit(edit), m_previous(edit->text())
    {
        connect(edit, &QLineEdit::textChanged, this, [this](const QString &text) { m_previous = text; });
    }
    // Over the limit, what was just typed or pasted (over a selection or not) is cut to the
    // whole characters that fit, as QLineEdit's own maximum cuts an insertion: the text already
    // there stays.
    //
    // A text the validator changes replaces the edit's whole text and its undo history with
    // it. So an edit the operator made is refused as it came (the edit takes it back, its
    // history kept), and the part that fits goes in as an edit of its own right after: Ctrl+Z
    // then undoes it as it undoes any other. A text set by the program (no history) is cut
    // here.
    State validate(QString &input, int &pos) const override
    {
        if (leftCharacters(input, m_count) == input)
            return Acceptable;
        // The edit: what follows the cursor is the end of the text before it, and the typed
        // span starts where the two texts part.
        const QStringView after = QStringView(input).mid(pos);
        const bool edited = pos >= 0 && pos <= input.size() && m_previous.endsWith(after);
        qsizetype start = 0;
        if (edited) {
            const QStringView before = QStringView(m_previous).left(m_previous.size() - after.size());
            while (start < pos && start < before.size() && input.at(start) == before.at(start))
                ++start;
            if (start > 0 && input.at(start - 1).isHighSurrogate())
                --start;
        }
        const qsizetype room = m_count - (input.left(start) + after.toString()).toUcs4().size();
        if (edited && start < pos && room >= 0) {
            const QString kept = leftCharacters(input.mid(start, pos - start), room);
            const QString cut = input.left(start) + kept + input.mid(pos);
            // A mark that joins the letter before it fits nowhere: the keystroke is refused.
            if (leftCharacters(cut, m_count) != cut)
                return Invalid;
            if (m_edit && m_edit->isUndoAvailable()) {
                insertLater(m_previous, start, m_previous.size() - after.size() - start, kept);
                return Invalid;
            }
            input = cut;
            pos = int(start + kept.size());
            return Acceptable;
        }
        input = leftCharacters(input, m_count);
        pos = qMin(pos, int(input.size()));
        return Acceptable;
    }

private:
    // Once the refused edit has been taken back: the span it replaced, replaced by what fits.
    void insertLater(const QString &text, qsizetype start, qsizetype replaced, const QString &kept) const
    {
        QMetaObject::invokeMethod(
            m_edit.data(),
            [edit = m_edit, text, start, replaced, kept] {
                // Something else changed the text meanwhile: the cut edit no longer applies.
                if (!edit || edit->text() != text)
                    return;
                // The cursor moved first, so that the insertion is an edit of its own in the
                // history, not one with the typing before it.
                edit->setCursorPosition(0);
                edit->setCursorPosition(int(text.size()));
                if (replaced > 0)
                    edit->setSelection(int(start), int(replaced));
                else
                    edit->setCursorPosition(int(start));
                edit->insert(kept);
            },
            Qt::QueuedConnection);
    }

    qsizetype m_count;
    QPointer<QLineEdit> m_edit;
    QString m_previous;
};

} // namespace

void limitCharacters(QLineEdit *edit, qsizetype count)
{
    edit->setValidator(new CharacterLimit(count, edit));
}
