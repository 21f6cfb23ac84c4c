/*
 * Keeps one text document together with the facts needed to write it back: name, plain or RTF
 * mode, encoding and line ends. OpenFile fills them from the file's bytes, and writeFile, reached
 * through Save and SaveAs, turns the document back into bytes and replaces the file. New and the
 * two ways of closing depend on the document's modified flag, which loading and a successful write
 * clear. FormActivate compares the watched file's time on disk with the time noted at loading and
 * goes through OpenFile again when the operator agrees.
 */
#include "shell/ModalEditState.h"
#include "platform/AtomicFile.h"

#include "platform/CodePage.h"
#include "platform/KWMessageDlg.h"
#include "platform/RtfReader.h"
#include "platform/RtfWriter.h"
#include "shell/Startup.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFontDatabase>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QTextOption>
#include <QStringDecoder>

const QString ModalEditState::UntitledName = QStringLiteral("Untitled.txt");
const QString ModalEditState::CaptionPrefix = QStringLiteral("Text File - ");

namespace {

const QString kSaveFilter =
    QStringLiteral("Rich text files (*.rtf)|*.rtf|Plain text files (*.txt)|*.txt|All files|*.*");

void reportError(const QString &text)
{
    qCWarning(lcShell).noquote() << text;
    KWMessageDlg(text, OperatorPrompts::MessageType::Error, OperatorPrompts::Ok);
}

// A new QFileInfo for each call reads the time from disk; a kept one could answer from its cache.
// A missing file gives an invalid QDateTime.
QDateTime modificationTime(const QString &path)
{
    return QFileInfo(path).lastModified();
}

} // namespace

bool ModalEditState::OpenFile(const QString &file)
{
    const RtfReader::Limits limits;
    QFile in(file);
    if (!in.open(QIODevice::ReadOnly)) {
        reportError(QStringLiteral("Cannot open %1:\n%2").arg(file, in.errorString()));
        return false;
    }
    // Reports are small; a file beyond the reader's bounds would only stall the station.
    if (in.size() > limits.maxBytes) {
        reportError(QStringLiteral("Cannot open %1:\nThe file is larger than %2 bytes.").arg(file).arg(limits.maxBytes));
        return false;
    }
    const QByteArray bytes = in.readAll();
    const bool rich = QFileInfo(file).suffix().toUpper() == QLatin1String("RTF");

    bool shown = false;
    if (rich) {
        // NotRtf is the one failure that is not reported: the bytes then go through the plain text
        // branch below. Another failure ends the opening here, before the name, caption and times
        // are touched.
        const RtfReader::Result r = RtfReader::read(bytes, m_document, limits);
        if (!r.ok() && r.status != RtfReader::Status::NotRtf) {
            reportError(QStringLiteral("Cannot open %1:\n%2").arg(file, r.error));
            return false;
        }
        shown = r.ok();
    }
    if (!shown) {
        // Text the Windows tools wrote is Windows-1252; text from this system's own tools
        // is UTF-8. Either way it is written back as it came.
        QStringDecoder utf8(QStringConverter::Utf8, QStringConverter::Flag::Stateless);
        QString text = utf8.decode(bytes);
        Encoding encoding = Encoding::Utf8;
        if (utf8.hasError()) {
            text = CodePage::fromWindows1252(bytes);
            encoding = Encoding::Windows1252;
        }
        if (text.count(QLatin1Char('\n')) > limits.maxRuns) {
            reportError(QStringLiteral("Cannot open %1:\nThe file has more than %2 lines.").arg(file).arg(limits.maxRuns));
            return false;
        }
        // CRLF is chosen when the file has at least one, and also when it has no LF at all: "OK"
        // without a line end gets CRLF for lines typed later, while "a\nb" keeps LF.
        m_crlf = bytes.contains("\r\n") || !bytes.contains('\n');
        // The pairs go first. With the lone CR replaced first, "a\r\nb" would become "a\n\nb" and
        // show an empty line.
        text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
        text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
        m_document.setPlainText(text);
        m_encoding = encoding;
    }
    // The saving mode follows the extension, the font follows what was really shown. An .rtf file
    // holding bare text is shown in the fixed-width font, yet Save writes it through RtfWriter.
    m_plainText = !rich;
    showInFontFor(!shown);
    FileName = WatchedFile = file;
    m_caption = CaptionPrefix + file;
    // Cleared once text and fonts are set, so that loading does not count as a typed change and
    // bring up the save question.
    m_document.setModified(false);
    LoadedAge = modificationTime(file);
    m_declinedAge = QDateTime();
    return true;
}

void ModalEditState::showInFontFor(bool plain)
{
    // Plain reports are laid out with tabs for a fixed-width font (eight characters a tab
    // stop): shown in one, their value columns line up. RTF brings its own fonts.
    const QFont font = plain ? QFontDatabase::systemFont(QFontDatabase::FixedFont) : QGuiApplication::font();
    m_document.setDefaultFont(font);
    QTextOption option = m_document.defaultTextOption();
    option.setTabStopDistance(plain ? 8 * QFontMetricsF(font).horizontalAdvance(QLatin1Char(' ')) : 80);
    m_document.setDefaultTextOption(option);
}

bool ModalEditState::Save()
{
    // The caption marks a text begun with New: FileName still holds the previous file then, and
    // writing to it would overwrite that file with the new text.
    if (m_caption == CaptionPrefix + UntitledName)
        return saveAs();
    return writeFile(FileName);
}

QString ModalEditState::SaveAs()
{
    saveAs();
    return FileName;
}

bool ModalEditState::saveAs()
{
    OperatorPrompts::FileRequest request;
    request.title = QStringLiteral("Save As");
    request.folder = QFileInfo(FileName).path();
    request.fileName = FileName;
    request.filter = kSaveFilter;
    request.defaultExtension = QStringLiteral("rtf");
    request.save = true;
    request.confirmOverwrite = true;
    const std::optional<QString> chosen = OperatorPrompts::instance().chooseFile(request);
    if (!chosen)
        return false;
    // WatchedFile stays at the file last opened, so the reload question keeps following that one
    // and not the new name.
    FileName = *chosen;
    m_caption = CaptionPrefix + QFileInfo(FileName).fileName();
    return writeFile(FileName);
}

bool ModalEditState::NewExecute()
{
    if (m_document.isModified()) {
        const int answer = KWMessageDlg(QStringLiteral("The current file has changed!\nDo you want to save changes?"),
                                        OperatorPrompts::MessageType::Confirmation,
                                        OperatorPrompts::Yes | OperatorPrompts::No | OperatorPrompts::Cancel);
        if (answer == mrCancel)
            return false;
        // Text that could not be saved is not thrown away.
        if (answer == mrYes && !Save())
            return false;
    }
    // FileName is kept on purpose of the methods that still read it: saveAs proposes it and its
    // folder, and closeWithoutQuestion uses that folder for the untitled text. The mode, encoding
    // and line ends of the last file stay in force too.
    m_caption = CaptionPrefix + UntitledName;
    m_document.clear();
    m_document.setModified(false);
    return true;
}

bool ModalEditState::FormCloseQuery()
{
    if (!m_document.isModified())
        return true;
    const int answer = KWMessageDlg(QStringLiteral("Save changes to ") + FileName + QLatin1Char('?'),
                                    OperatorPrompts::MessageType::Confirmation,
                                    OperatorPrompts::Yes | OperatorPrompts::No | OperatorPrompts::Cancel);
    if (answer == mrYes)
        return Save(); // a failed or cancelled save keeps the window and its text
    // Cancel, like an answer other than Yes or No, keeps the window open.
    return answer == mrNo;
}

QString ModalEditState::closeWithoutQuestion()
{
    if (!m_document.isModified())
        return QString();
    // Cleared before the text is written, so a FormCloseQuery that follows asks nothing, whether
    // or not the copy succeeds.
    m_document.setModified(false);
    // A text begun with New belongs to no file yet: it goes where the last one was.
    const bool untitled = m_caption == CaptionPrefix + UntitledName;
    const QFileInfo shown(FileName);
    const QFileInfo file(untitled ? shown.dir().filePath(UntitledName) : FileName);
    if (FileName.isEmpty() || !shown.isAbsolute() || !file.dir().exists()) {
        qCWarning(lcShell).noquote() << "the text viewer closes without its question: the typed change to"
                                     << (untitled ? UntitledName : FileName)
                                     << "is dropped (it has no folder to be kept in)";
        return QString();
    }
    // The mark goes before the last extension, so the copy opens in the same mode. "log.txt" gives
    // "log.unsaved.txt", and if that exists "log.unsaved-2.txt", then "-3", up to "-999". A file
    // without extension gets just ".unsaved".
    const QString suffix = file.suffix().isEmpty() ? QString() : QLatin1Char('.') + file.suffix();
    const QString stem = file.dir().filePath(file.completeBaseName() + QStringLiteral(".unsaved"));
    QString beside = stem + suffix;
    for (int n = 2; QFileInfo::exists(beside) && n < 1000; ++n)
        beside = stem + QLatin1Char('-') + QString::number(n) + suffix;
    const QByteArray bytes = m_plainText ? plainBytes() : RtfWriter::write(m_document);
    QString reason;
    // The loop can also end because its numbers ran out; an existing copy is not replaced in that
    // case, and the change is logged as dropped.
    if (QFileInfo::exists(beside) || !AtomicFile::replace(beside, bytes, &reason)) {
        qCWarning(lcShell).noquote() << "the text viewer closes without its question: the typed change to"
                                     << file.filePath() << "is dropped:"
                                     << (reason.isEmpty() ? beside + QStringLiteral(" exists") : reason);
        return QString();
    }
    qCWarning(lcShell).noquote() << "the text viewer closes without its question: the typed change to"
                                 << file.filePath() << "is kept in" << beside << "and the file is left as it was";
    return beside;
}

bool ModalEditState::FormActivate()
{
    // The question's own box takes the activation away and hands it back when it closes.
    if (m_asking || WatchedFile.isEmpty() || !QFileInfo::exists(WatchedFile))
        return false;
    // With a file loaded at 10:00 and changed at 10:05, No stores 10:05 as declined, and further
    // activations stay quiet. A change at 10:07 differs from both times and asks again.
    const QDateTime age = modificationTime(WatchedFile);
    if (age <= LoadedAge || age == m_declinedAge)
        return false;
    // Stays set through OpenFile as well, since its error box also takes the activation and gives
    // it back.
    m_asking = true;
    const int answer = KWMessageDlg(QStringLiteral("File has been updated.\nDow you want to reload now?"),
                                    OperatorPrompts::MessageType::Information,
                                    OperatorPrompts::Yes | OperatorPrompts::No);
    const bool reloaded = answer == mrYes && OpenFile(WatchedFile);
    m_asking = false;
    // Declined, or the file could not be read: not asked again until it changes again.
    if (!reloaded)
        m_declinedAge = age;
    return reloaded;
}

QByteArray ModalEditState::plainBytes()
{
    // toRawText keeps no-break spaces, which toPlainText would turn into ordinary ones. It returns
    // Qt's own separators, so they become LF first and then, where the file had them, CRLF.
    QString text = m_document.toRawText();
    text.replace(QChar::ParagraphSeparator, QLatin1Char('\n'));
    text.replace(QChar::LineSeparator, QLatin1Char('\n'));
    if (m_crlf)
        text.replace(QLatin1Char('\n'), QStringLiteral("\r\n"));
    QByteArray bytes;
    if (m_encoding == Encoding::Windows1252 && CodePage::toWindows1252(text, bytes))
        return bytes;
    // Characters Windows-1252 has no byte for are kept, in UTF-8.
    m_encoding = Encoding::Utf8;
    return text.toUtf8();
}

bool ModalEditState::writeFile(const QString &path)
{
    const QByteArray bytes = m_plainText ? plainBytes() : RtfWriter::write(m_document);
    QString reason;
    if (!AtomicFile::replace(path, bytes, &reason)) {
        reportError(QStringLiteral("Cannot save %1:\n%2").arg(path, reason));
        return false;
    }
    // Reached only after the replacement succeeded: a failed save leaves the text marked as
    // changed, so closing still asks about it.
    m_document.setModified(false);
    // Our own write is no change on disk to offer a reload for.
    if (path == WatchedFile)
        LoadedAge = modificationTime(path);
    return true;
}
