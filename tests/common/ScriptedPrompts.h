#pragma once
// An OperatorPrompts double for tests: it installs itself for its lifetime, answers the
// questions in the order the test queued the answers, records every question, and fails
// the test on a question nobody expected, on an answer that is not a button of the box,
// and on answers left unused at the end.

#include "common/QtPrinters.h"
#include "dialogs/BarcodeValidation.h"
#include "dialogs/PromptFileCollectionState.h"
#include "dialogs/PromptNEFFileState.h"
#include "dialogs/PromptProductionControlFileState.h"
#include "dialogs/PromptRepositoryState.h"
#include "platform/OperatorPrompts.h"

#include <QList>

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>

class ScriptedPrompts : public OperatorPrompts
{
public:
    enum class Kind { Message, Text, File, PassFail, ManualTest, Barcode, Repository, ProductionControlFile, NvrFile, Collection, Project };

    struct Question
    {
        Kind kind = Kind::Message;
        QString text; // message text, text label, file dialog title or prompt caption
        MessageType type = MessageType::Information;
        Buttons buttons;
        TextRequest textRequest;
        FileRequest fileRequest;
        DataFileRequest dataFile; // the data file prompt, which answerFile answers too
        PassFailQuestion passFail;
        ManualTestRequest manualTest;
        BarcodeRequest barcode;
        QStringList barcodeRejections; // the red texts of the entries refused, in order
        RepositoryRequest repository;
        RepositoryList repositoryRows; // what the window listed
        ProductionControlFileRequest productionControlFile;
        NvrFileRequest nvrFile;
        CollectionRequest collection;
        ProjectRequest project;
    };

    ScriptedPrompts() : m_previous(OperatorPrompts::setInstance(this)) {}
    ~ScriptedPrompts() override
    {
        OperatorPrompts::setInstance(m_previous);
        if (!m_answers.isEmpty())
            ADD_FAILURE() << m_answers.size() << " prompt answer(s) left unused, the first for \""
                          << m_answers.first().expect.toStdString() << '"';
    }
    ScriptedPrompts(const ScriptedPrompts &) = delete;
    ScriptedPrompts &operator=(const ScriptedPrompts &) = delete;

    // Queues the answer to the next message box; with expect, its text must contain it.
    ScriptedPrompts &answerMessage(int result, const QString &expect = {})
    {
        m_answers.append({Kind::Message, result, {}, expect});
        return *this;
    }
    ScriptedPrompts &answerText(std::optional<QString> text, const QString &expect = {})
    {
        m_answers.append({Kind::Text, 0, std::move(text), expect});
        return *this;
    }
    ScriptedPrompts &answerFile(std::optional<QString> path, const QString &expect = {})
    {
        m_answers.append({Kind::File, 0, std::move(path), expect});
        return *this;
    }

    // Prompt windows: with expect, the caption must contain it.
    ScriptedPrompts &answerPassFail(int result, const QString &expect = {})
    {
        m_answers.append({Kind::PassFail, result, {}, expect});
        return *this;
    }
    ScriptedPrompts &answerManualTest(ManualTestAnswer answer, const QString &expect = {})
    {
        m_answers.append({Kind::ManualTest, answer.result, {}, expect, std::move(answer)});
        return *this;
    }

    // The barcode window: the entries typed (or scanned) in turn, each checked with the
    // window's rules until one is accepted; when none is, the window ends with end
    // (ResultCancel or ResultAbort). With expect, the description must contain it.
    ScriptedPrompts &answerBarcode(const QStringList &typed, int end = ResultCancel, const QString &expect = {})
    {
        Answer a{Kind::Barcode, end, {}, expect};
        a.typed = typed;
        m_answers.append(a);
        return *this;
    }
    // The incremental source window: the caption of the row chosen with OK, or nothing for
    // Cancel. A source that the window does not list, or lists at its maximum, cannot be
    // chosen. With expect, the parameter name must contain it.
    ScriptedPrompts &answerRepository(std::optional<QString> choice, const QString &expect = {})
    {
        m_answers.append({Kind::Repository, 0, std::move(choice), expect});
        return *this;
    }

    // The production control file window: the file accepted with OK, or nothing for Cancel.
    // A file whose check finds errors cannot be accepted. With expect, the caption must
    // contain it.
    ScriptedPrompts &answerProductionControlFile(std::optional<QString> file, const QString &expect = {})
    {
        m_answers.append({Kind::ProductionControlFile, 0, std::move(file), expect});
        return *this;
    }

    // The NVR parameter file window: the file accepted with OK, or nothing for Cancel. Only
    // a file that exists can be accepted, and one other than the offered file only from the
    // chooser's folder. With expect, the chooser's title must contain it.
    ScriptedPrompts &answerNvrFile(std::optional<QString> file, const QString &expect = {})
    {
        m_answers.append({Kind::NvrFile, 0, std::move(file), expect});
        return *this;
    }
    // The project collection window: the collection and project accepted with OK, or
    // nothing for Cancel. The project must be one the collection holds. With expect, the
    // caption must contain it.
    ScriptedPrompts &answerCollection(std::optional<CollectionAnswer> choice, const QString &expect = {})
    {
        Answer a{Kind::Collection, 0, {}, expect};
        a.collection = std::move(choice);
        m_answers.append(a);
        return *this;
    }

    // The project picker: the unique id chosen with OK, or nothing for Cancel. With expect,
    // the caption must contain it.
    ScriptedPrompts &answerProject(std::optional<QString> uniqueId, const QString &expect = {})
    {
        m_answers.append({Kind::Project, 0, std::move(uniqueId), expect});
        return *this;
    }

    const QList<Question> &asked() const { return m_asked; }
    qsizetype unanswered() const { return m_answers.size(); }
    // Forgets the queued answers (a test that expects a failure on purpose).
    void clearAnswers() { m_answers.clear(); }

    int message(const QString &text, MessageType type, Buttons buttons) override
    {
        Question q;
        q.kind = Kind::Message;
        q.text = text;
        q.type = type;
        q.buttons = buttons;
        m_asked.append(q);
        const std::optional<Answer> a = take(Kind::Message, text);
        if (!a)
            return ResultCancel;
        if (a->result != ResultCancel && !offers(buttons, a->result))
            ADD_FAILURE() << "answer " << a->result << " is not a button of the box \""
                          << text.toStdString() << '"';
        return a->result;
    }

    std::optional<QString> askText(const TextRequest &request) override
    {
        Question q;
        q.kind = Kind::Text;
        q.text = request.label;
        q.textRequest = request;
        m_asked.append(q);
        const std::optional<Answer> a = take(Kind::Text, request.label);
        return a ? a->text : std::nullopt;
    }

    std::optional<QString> chooseFile(const FileRequest &request) override
    {
        Question q;
        q.kind = Kind::File;
        q.text = request.title;
        q.fileRequest = request;
        m_asked.append(q);
        const std::optional<Answer> a = take(Kind::File, request.title);
        return a ? a->text : std::nullopt;
    }

    // The data file prompt of a write command, answered as a file choice; with expect, its
    // caption must contain it.
    std::optional<QString> askDataFile(const DataFileRequest &request) override
    {
        Question q;
        q.dataFile = request;
        const std::optional<Answer> a = ask(Kind::File, request.caption, q);
        return a ? a->text : std::nullopt;
    }

    PassFailAnswer askPassFail(const PassFailQuestion &question) override
    {
        Question q;
        q.passFail = question;
        const std::optional<Answer> a = ask(Kind::PassFail, question.caption, q);
        if (!a)
            return {};
        if (a->result != ResultOk && a->result != ResultCancel)
            ADD_FAILURE() << "the pass/fail window cannot answer " << a->result;
        return {a->result};
    }

    ManualTestAnswer askManualTest(const ManualTestRequest &request) override
    {
        Question q;
        q.manualTest = request;
        const std::optional<Answer> a = ask(Kind::ManualTest, request.caption, q);
        if (!a)
            return {};
        // SHOWINSTRUCTIONS has no FAIL or SKIP button; FAIL (Cancel) still comes from
        // the close box, and ResultNone from a window closed any other way.
        const QList<int> possible = request.okOnly
            ? QList<int>{ResultOk, ResultCancel, ResultAbort, ResultNone}
            : QList<int>{ResultOk, ResultCancel, ResultAbort, ResultIgnore, ResultNone};
        if (!possible.contains(a->result))
            ADD_FAILURE() << "the test window \"" << request.caption.toStdString() << "\" cannot answer "
                          << a->result;
        return a->manualTest;
    }

    BarcodeAnswer askBarcode(const BarcodeRequest &request) override
    {
        Question q;
        q.barcode = request;
        const std::optional<Answer> a = ask(Kind::Barcode, request.description, q);
        if (!a)
            return {ResultCancel, request.value, {}};
        QStringList &rejections = m_asked.last().barcodeRejections;
        for (qsizetype i = 0; i < a->typed.size(); ++i) {
            // OK is disabled while the edit is empty: Enter does nothing.
            if (a->typed.at(i).isEmpty())
                continue;
            const BarcodeVerdict verdict = validateBarcode(request, a->typed.at(i));
            if (!verdict.accepted) {
                rejections << verdict.error;
                continue;
            }
            if (i + 1 < a->typed.size())
                ADD_FAILURE() << "barcode entries typed after the accepted \"" << a->typed.at(i).toStdString() << '"';
            return acceptedBarcode(request, verdict);
        }
        if (a->result != ResultCancel && a->result != ResultAbort)
            ADD_FAILURE() << "the barcode window cannot end with " << a->result;
        return {a->result, request.value, {}};
    }

    RepositoryAnswer askRepository(const RepositoryRequest &request) override
    {
        // The window reads its list (and reports an unreadable table) before it shows.
        RepositoryList rows = readRepositorySources(request, *this);
        Question q;
        q.repository = request;
        q.repositoryRows = rows;
        const std::optional<Answer> a = ask(Kind::Repository, request.parameterName, q);
        if (!a || !a->text)
            return {};
        const auto row = std::find_if(rows.cbegin(), rows.cend(),
                                      [&a](const RepositoryRow &r) { return r.Caption == *a->text; });
        if (row == rows.cend()) {
            ADD_FAILURE() << "the source window does not list " << a->text->toStdString();
            return {};
        }
        PromptRepositoryState state(rows, *a->text);
        if (!state.okEnabled()) {
            ADD_FAILURE() << a->text->toStdString() << " has reached its maximum and cannot be chosen";
            return {};
        }
        return state.answer(ResultOk);
    }

    std::optional<QString> askProductionControlFile(const ProductionControlFileRequest &request) override
    {
        Question q;
        q.productionControlFile = request;
        const std::optional<Answer> a = ask(Kind::ProductionControlFile, request.caption, q);
        if (!a || !a->text)
            return std::nullopt;
        if (!request.chooser) {
            ADD_FAILURE() << "the viewer \"" << request.caption.toStdString() << "\" has no OK";
            return std::nullopt;
        }
        ProductionControlFileState state(request.scriptName, true);
        state.show(*a->text);
        if (!state.refusal().isEmpty() || a->text->isEmpty()) {
            ADD_FAILURE() << "the window refuses " << a->text->toStdString() << ": "
                          << state.preview().FErrorText.toStdString();
            return std::nullopt;
        }
        return state.accepted(ResultOk);
    }

    std::optional<QString> askNvrFile(const NvrFileRequest &request) override
    {
        Question q;
        q.nvrFile = request;
        const std::optional<Answer> a = ask(Kind::NvrFile, request.chooser.title, q);
        if (!a || !a->text)
            return std::nullopt;
        const QString &file = *a->text;
        if (file != request.initialFile && !nefFolderAccepts(request.chooser.folder, file)) {
            ADD_FAILURE() << "the NVR window takes no file outside " << request.chooser.folder.toStdString() << ": "
                          << file.toStdString();
            return std::nullopt;
        }
        if (!loadNefParameters(file).found) {
            ADD_FAILURE() << "the NVR window cannot accept a missing file: " << file.toStdString();
            return std::nullopt;
        }
        return file;
    }

    std::optional<CollectionAnswer> askCollection(const CollectionRequest &request) override
    {
        Question q;
        q.collection = request;
        const std::optional<Answer> a = ask(Kind::Collection, request.caption, q);
        if (!a || !a->collection)
            return std::nullopt;
        if (!isProjectInCollection(a->collection->collection, a->collection->project)) {
            ADD_FAILURE() << a->collection->collection.toStdString() << " holds no project "
                          << a->collection->project.toStdString();
            return std::nullopt;
        }
        return a->collection;
    }

    std::optional<QString> askProject(const ProjectRequest &request) override
    {
        Question q;
        q.project = request;
        const std::optional<Answer> a = ask(Kind::Project, request.caption, q);
        return a ? a->text : std::nullopt;
    }

private:
    struct Answer
    {
        Kind kind;
        int result;
        std::optional<QString> text;
        QString expect;
        ManualTestAnswer manualTest = {};
        QStringList typed = {};
        std::optional<CollectionAnswer> collection = {};
    };

    static const char *kindName(Kind k)
    {
        switch (k) {
        case Kind::Message: return "message box";
        case Kind::Text: return "text prompt";
        case Kind::File: return "file choice";
        case Kind::PassFail: return "pass/fail window";
        case Kind::ManualTest: return "manual test window";
        case Kind::Barcode: return "barcode window";
        case Kind::Repository: return "incremental source window";
        case Kind::ProductionControlFile: return "production control file window";
        case Kind::NvrFile: return "NVR parameter file window";
        case Kind::Collection: return "project collection window";
        case Kind::Project: return "project picker";
        }
        return "?";
    }

    static bool offers(Buttons buttons, int result)
    {
        for (unsigned bit = 1; bit <= Close; bit <<= 1)
            if (buttons.testFlag(Button(bit)) && resultOf(Button(bit)) == result)
                return true;
        return false;
    }

    std::optional<Answer> ask(Kind kind, const QString &text, Question q)
    {
        q.kind = kind;
        q.text = text;
        m_asked.append(q);
        return take(kind, text);
    }

    std::optional<Answer> take(Kind kind, const QString &text)
    {
        if (m_answers.isEmpty()) {
            ADD_FAILURE() << "unexpected " << kindName(kind) << ": \"" << text.toStdString() << '"';
            return std::nullopt;
        }
        if (m_answers.first().kind != kind) {
            ADD_FAILURE() << "unexpected " << kindName(kind) << " (a "
                          << kindName(m_answers.first().kind) << " was expected): \""
                          << text.toStdString() << '"';
            return std::nullopt;
        }
        Answer a = m_answers.takeFirst();
        if (!a.expect.isEmpty() && !text.contains(a.expect))
            ADD_FAILURE() << kindName(kind) << " \"" << text.toStdString()
                          << "\" does not contain \"" << a.expect.toStdString() << '"';
        return a;
    }

    OperatorPrompts *m_previous;
    QList<Answer> m_answers;
    QList<Question> m_asked;
};
