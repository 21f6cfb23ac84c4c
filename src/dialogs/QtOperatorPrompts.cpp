/*
 * Puts the program's questions to the operator as Qt windows. Message boxes, text input and the
 * file chooser are built here from Qt's own dialogs, while the other questions go to the static
 * Display of a prompt form. The methods translate between the request and answer structs and the
 * arguments those windows take. Where an answer is optional, nullopt means the operator gave none.
 * Several forms also receive this object, so that boxes they raise come back through the same
 * interface.
 */
#include "dialogs/QtOperatorPrompts.h"

#include "dialogs/MarlowDialog.h"
#include "dialogs/PromptBarcode.h"
#include "dialogs/PromptDialog.h"
#include "dialogs/PromptFile.h"
#include "dialogs/PromptFileCollection.h"
#include "dialogs/PromptNEFFile.h"
#include "dialogs/PromptProductionControlFile.h"
#include "dialogs/PromptRepository.h"
#include "dialogs/SelectProject.h"

#include <QAbstractButton>
#include <QFileDialog>
#include <QInputDialog>
#include <QLineEdit>
#include <QLoggingCategory>
#include <QMessageBox>
#include <QPushButton>
#include <QStringList>

#include <array>

// Defines the category that PromptWindow.h declares, so the prompt windows log under the same
// name.
Q_LOGGING_CATEGORY(lcDialogs, "corvane.dialogs")

namespace {

// Ties a button the program can ask for to the Qt button that shows it and the result a click
// returns. A button without a row in the table below is left out of the box.
struct ButtonRow
{
    OperatorPrompts::Button button;
    QMessageBox::StandardButton standard; // NoButton: made by hand
    int result;
};

// Help is left out of the boxes: there is no help to open, and a Help button that only
// closed the box would mislead the operator.
constexpr std::array<ButtonRow, 11> kButtons{{
    {OperatorPrompts::Yes, QMessageBox::Yes, OperatorPrompts::ResultYes},
    {OperatorPrompts::No, QMessageBox::No, OperatorPrompts::ResultNo},
    {OperatorPrompts::Ok, QMessageBox::Ok, OperatorPrompts::ResultOk},
    {OperatorPrompts::Cancel, QMessageBox::Cancel, OperatorPrompts::ResultCancel},
    {OperatorPrompts::Abort, QMessageBox::Abort, OperatorPrompts::ResultAbort},
    {OperatorPrompts::Retry, QMessageBox::Retry, OperatorPrompts::ResultRetry},
    {OperatorPrompts::Ignore, QMessageBox::Ignore, OperatorPrompts::ResultIgnore},
    {OperatorPrompts::All, QMessageBox::NoButton, OperatorPrompts::ResultAll},
    {OperatorPrompts::NoToAll, QMessageBox::NoToAll, OperatorPrompts::ResultNoToAll},
    {OperatorPrompts::YesToAll, QMessageBox::YesToAll, OperatorPrompts::ResultYesToAll},
    {OperatorPrompts::Close, QMessageBox::Close, OperatorPrompts::ResultClose},
}};

} // namespace

int QtOperatorPrompts::message(const QString &text, MessageType type, Buttons buttons)
{
    QMessageBox box;
    box.setWindowTitle(captionFor(type));
    box.setText(text);
    switch (type) {
    case MessageType::Warning: box.setIcon(QMessageBox::Warning); break;
    case MessageType::Error: box.setIcon(QMessageBox::Critical); break;
    case MessageType::Information: box.setIcon(QMessageBox::Information); break;
    case MessageType::Confirmation: box.setIcon(QMessageBox::Question); break;
    case MessageType::Custom: box.setIcon(QMessageBox::NoIcon); break;
    }
    // Keeps the buttons really added with their results. The click is matched by pointer later,
    // because a button made by hand has no standard code to look up.
    QList<QPair<QAbstractButton *, int>> made;
    for (const ButtonRow &row : kButtons) {
        if (!buttons.testFlag(row.button))
            continue;
        // The caption is fixed because All is the only row without a standard button; another such
        // row would need a caption of its own.
        QAbstractButton *b = row.standard != QMessageBox::NoButton
            ? static_cast<QAbstractButton *>(box.addButton(row.standard))
            : box.addButton(QStringLiteral("&All"), QMessageBox::AcceptRole);
        made.append({b, row.result});
    }
    // Searches only the buttons in this box, so the default and Escape choices below cannot name
    // one that is not shown.
    auto find = [&made](int result) -> QAbstractButton * {
        for (const auto &m : made)
            if (m.second == result)
                return m.first;
        return nullptr;
    };
    // The first result present wins. Yes, No and Cancel together make Yes the default; Abort,
    // Retry and Ignore make it Retry.
    for (int r : {ResultOk, ResultYes, ResultRetry})
        if (QAbstractButton *b = find(r)) {
            box.setDefaultButton(qobject_cast<QPushButton *>(b));
            break;
        }
    // Escape takes the mildest answer on offer: Cancel, else No, else OK. A box with just OK thus
    // has it as both default and Escape button. If none of the three is there, the choice is left
    // to QMessageBox.
    for (int r : {ResultCancel, ResultNo, ResultOk})
        if (QAbstractButton *b = find(r)) {
            box.setEscapeButton(b);
            break;
        }
    box.exec();
    // Stands when the clicked button is not in the list, for example the OK that QMessageBox adds
    // by itself when it was given no buttons.
    int result = ResultCancel;
    for (const auto &m : made)
        if (m.first == box.clickedButton())
            result = m.second;
    qCDebug(lcDialogs) << "message box" << int(type) << "answered" << result;
    return result;
}

std::optional<QString> QtOperatorPrompts::askText(const TextRequest &request)
{
    bool ok = false;
    const QString text = QInputDialog::getText(
        nullptr, request.title, request.label,
        request.masked ? QLineEdit::Password : QLineEdit::Normal, request.text, &ok);
    // The flag, not the text, tells a cancel from an answer: an empty text confirmed with OK is
    // returned as an empty string.
    if (!ok)
        return std::nullopt;
    return text;
}

std::optional<QString> QtOperatorPrompts::chooseFile(const FileRequest &request)
{
    QFileDialog dialog(nullptr, request.title, request.folder);
    dialog.setAcceptMode(request.save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    dialog.setFileMode(request.save ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
    // Qt's option switches the question off, hence the negation.
    dialog.setOption(QFileDialog::DontConfirmOverwrite, !request.confirmOverwrite);
    const QStringList filters = qtFilter(request.filter).split(QStringLiteral(";;"),
                                                              Qt::SkipEmptyParts);
    if (!filters.isEmpty()) {
        dialog.setNameFilters(filters);
        // filterIndex counts from 1, the list from 0: index 2 selects the second filter. An index
        // of 0 or past the end selects the first, which exists because the list is not empty here.
        dialog.selectNameFilter(filters.value(request.filterIndex - 1, filters.first()));
    }
    // Qt adds this suffix only to a name typed without one.
    if (!request.defaultExtension.isEmpty())
        dialog.setDefaultSuffix(request.defaultExtension);
    if (!request.fileName.isEmpty())
        dialog.selectFile(request.fileName);
    // An accepted dialog with no file counts as cancelled too, which also protects first() below.
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return std::nullopt;
    return dialog.selectedFiles().first();
}

OperatorPrompts::PassFailAnswer QtOperatorPrompts::askPassFail(const PassFailQuestion &question)
{
    return {TfMarlowDialog::Display(question)};
}

OperatorPrompts::ManualTestAnswer QtOperatorPrompts::askManualTest(const ManualTestRequest &request)
{
    return TfPromptDialog::Display(request, *this);
}

OperatorPrompts::BarcodeAnswer QtOperatorPrompts::askBarcode(const BarcodeRequest &request)
{
    return TfPromptBarcode::Display(request);
}

OperatorPrompts::RepositoryAnswer QtOperatorPrompts::askRepository(const RepositoryRequest &request)
{
    // The form reports a database error through the boxes object it is given; passing this one
    // shows the error as a message box from message() above.
    return TfPromptRepository::Display(request, *this);
}

std::optional<QString> QtOperatorPrompts::askProductionControlFile(const ProductionControlFileRequest &request)
{
    QString file;
    // The form writes its choice to file, which is read only after a true return. The starting
    // file travels separately as initialFile.
    if (!TfPromptProductionControlFile::Display(request.caption, request.scriptName, file, request.initialFile,
                                                request.chooser, *this))
        return std::nullopt;
    return file;
}

std::optional<QString> QtOperatorPrompts::askNvrFile(const NvrFileRequest &request)
{
    QString file;
    // The chooser comes before the output file here, unlike in the production control prompt
    // above.
    if (!TfPromptNEFFiledialog::Display(request.scriptName, request.chooser, file, request.initialFile, *this))
        return std::nullopt;
    return file;
}

std::optional<OperatorPrompts::CollectionAnswer> QtOperatorPrompts::askCollection(const CollectionRequest &request)
{
    // Starts from the requested values, which the form may change in place. The order differs
    // between the two calls: the struct takes the collection first, Display the project first.
    // After a cancel the local copy is dropped, so no half-made change reaches the caller.
    CollectionAnswer answer{request.collection, request.project};
    if (!TfPromptFileCoillectionDialog::Display(request.caption, request.scriptName, answer.project, answer.collection,
                                                request.chooser, request.projectLabel, request.collectionLabel, *this))
        return std::nullopt;
    return answer;
}

std::optional<QString> QtOperatorPrompts::askProject(const ProjectRequest &request)
{
    // Display fills four outputs, but only the unique id is part of this answer; the other three
    // are there to satisfy its signature.
    QString uniqueId;
    QString folder;
    bool endsInProgrammingMode = false;
    std::int64_t signature = 0;
    if (!TfSelectProject::Display(request.caption, request.collection, uniqueId, folder, endsInProgrammingMode,
                                  signature))
        return std::nullopt;
    return uniqueId;
}

std::optional<QString> QtOperatorPrompts::askDataFile(const DataFileRequest &request)
{
    // Here one variable is both the starting value and the result, so the request's file is copied
    // first and the request stays unchanged.
    QString file = request.file;
    if (!TfPromptFileDialog::Display(request.caption, request.scriptName, file, request.browse, request.description,
                                     *this))
        return std::nullopt;
    return file;
}
