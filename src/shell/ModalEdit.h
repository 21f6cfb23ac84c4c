#pragma once
// TfModalEdit: the one text viewer of the main window, for the reports the program writes
// and any text or RTF file. It is not modal despite its name. Its rules live in
// ModalEditState; the window shows the document, carries the popup menu and the actions,
// and asks its questions when it is closed or activated.

#include "shell/ModalEditState.h"

#include <QWidget>

class QAction;
class QMenu;
class QPrinter;
class QPushButton;
class QTextEdit;

class TfModalEdit : public QWidget
{
    Q_OBJECT

public:
    // owner: the main window; the viewer is a window of its own and is freed on close.
    explicit TfModalEdit(QWidget *owner);
    ~TfModalEdit() override;

    ModalEditState &State() { return m_state; }

    // Shows the file, caret at the start. False when it could not be shown (the operator
    // was told why); the viewer then shows what it showed before.
    bool OpenFile(const QString &file);
    bool Save();
    QString SaveAs();

    void NewExecute();
    void actFontExecute();
    // The print dialog, then print().
    void actPrintExecute();
    void actWordWrapExecute();
    // Prints the text with FileName as the document's title; false (and the operator told)
    // when printing failed.
    bool print(QPrinter &printer);
    // Closes without the save question (the station told to end): a typed change is kept
    // beside the file (ModalEditState::closeWithoutQuestion).
    void closeWithoutQuestion();

    QTextEdit *Editor = nullptr;
    QPushButton *btnClose = nullptr;
    QMenu *PopupMenu = nullptr;
    QAction *actNew = nullptr;
    QAction *actWordWrap = nullptr;
    QAction *actCut = nullptr;
    QAction *actCopy = nullptr;
    QAction *actPaste = nullptr;
    QAction *actFont = nullptr;
    QAction *actPrint = nullptr;

protected:
    void closeEvent(QCloseEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void showState();
    void showDocumentFont();

    ModalEditState m_state;
};
