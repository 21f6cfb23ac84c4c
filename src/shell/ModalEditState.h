#pragma once
// The text viewer's rules without its window: which file it shows and how (plain text or
// RTF), saving, New, the save question on close and the reload question when the file
// changed on disk. TfModalEdit shows the document and forwards the operator's actions;
// tests drive this class directly. Questions go through KWMessageDlg.

#include <QDateTime>
#include <QString>
#include <QTextDocument>

class ModalEditState
{
public:
    static const QString UntitledName; // "Untitled.txt"
    static const QString CaptionPrefix; // "Text File - "

    QTextDocument &document() { return m_document; }
    // The window's caption.
    QString caption() const { return m_caption; }
    // Plain text unless the file opened was an .RTF file; saving keeps the mode.
    bool plainText() const { return m_plainText; }
    bool modified() const { return m_document.isModified(); }

    // Shows the file: plain text, or RTF when its extension is ".RTF" in any case (an RTF
    // file that holds no RTF shows as its text). A file that cannot be read or shown is
    // reported to the operator and leaves everything as it was: false.
    bool OpenFile(const QString &file);
    // Writes the text to FileName in the mode it was opened in, or asks for a name first
    // when there is none. False when nothing was written (cancelled or failed; the
    // operator was told why).
    bool Save();
    // Asks for a name, then saves there. Returns FileName.
    QString SaveAs();
    // Empties the viewer, after offering to save changes. False when the operator cancelled.
    bool NewExecute();
    // Asked when the window is to close: true when it may.
    bool FormCloseQuery();
    // The close when nobody is there to answer (the station told to end): a typed change
    // is kept beside the file, as "<name>.unsaved.<ext>" (a number added while such a file
    // exists), and the file itself stays as it was. Returns the file written; empty when
    // there was nothing to keep or it could not be written, the program's log then saying
    // that the change was dropped. The text counts as unmodified afterwards.
    QString closeWithoutQuestion();
    // The viewer became the active window: offers to reload the watched file when it
    // changed on disk since it was loaded. True when it was reloaded.
    bool FormActivate();

    QString FileName; // the file shown and the target of Save
    QString WatchedFile; // the file last opened, watched for changes on disk
    QDateTime LoadedAge; // WatchedFile's modification time when it was loaded

private:
    enum class Encoding { Windows1252, Utf8 };

    void showInFontFor(bool plain);
    bool saveAs();
    bool writeFile(const QString &path);
    QByteArray plainBytes();

    QTextDocument m_document;
    QString m_caption = QStringLiteral("Untitled");
    bool m_plainText = true;
    // Plain text files are written back as they were read.
    Encoding m_encoding = Encoding::Windows1252;
    bool m_crlf = true;
    // The change the operator chose not to reload: not asked again.
    QDateTime m_declinedAge;
    bool m_asking = false;
};
