/*
 * Keeps a copy of one store's rows in m_list, with the selected index, and carries out the
 * repository window's actions on it. Load fills the copy from the registry or the database. An
 * action asks its questions first and then hands save a function that changes the rows the store
 * holds at that moment; save takes over the resulting rows or loads again, so m_list is not
 * altered ahead of the store. Editor, password dialog and messages are reached through callbacks
 * and prompts, which lets the rules run without a window.
 */
#include "dialogs/IncValuesState.h"

#include "dialogs/PasswordStore.h"
#include "dialogs/SetupState.h"
#include "formats/ValueFormats.h"
#include "platform/KWMessageDlg.h"
#include "platform/U64Utils.h"
#include "platform/VAIniFile.h"

#include <QLoggingCategory>

#include <algorithm>

Q_LOGGING_CATEGORY(lcRepository, "corvane.dialogs.repository")

namespace {

// The registry store's own settings.
const QString kLocation = QStringLiteral("Location");
const QString kView = QStringLiteral("View");

// The export file.
const QString kRepository = QStringLiteral("Repository");
const QString kCount = QStringLiteral("Count");

const QString kFilter = QStringLiteral("Vantora Repository Export (*.vre)|*.VRE");

// Items count from 0, so the first section is "Item 0". Export and import both build the name here
// and therefore agree.
QString itemSection(int index)
{
    return QStringLiteral("Item ") + QString::number(index);
}

// The keys of an item with the row texts they carry, in file order.
struct ItemKey
{
    const QString &key;
    RepositoryText::Column column;
};
// The preview and the limit flag have no key, so neither is exported; import computes the preview
// anew from format and value.
const ItemKey kItemKeys[] = {
    {SourceKeys::Description, RepositoryText::Description}, {SourceKeys::CurrentValue, RepositoryText::CurrentValue},
    {SourceKeys::Increment, RepositoryText::Increment},     {SourceKeys::Min, RepositoryText::Min},
    {SourceKeys::Max, RepositoryText::Max},                 {SourceKeys::Format, RepositoryText::Format},
    {SourceKeys::OnSuccess, RepositoryText::IncrementOnSuccess},
};

const QString kDeleteAllText = QStringLiteral(
    "Action: Delete all entries in the Incremental Repository\n"
    "\n"
    "Warning!\n"
    "If you select this option, then all entries in the Incremental Repository will be permanently deleted.\n"
    "There is no method to recover this information after it has been deleted.\n"
    "Please backup the Corvane database and the Incremental Repository before deleting all entries.\n"
    "\n"
    "Are you sure you want to delete all entries from the Incremental Repository?");

} // namespace

namespace {

// The supervisor's edit of one source (before: the row as the list showed it; after: as
// the editor closed), applied to the rows the store holds now: only the texts the editor
// changed, and the current value only when it was edited and nobody moved it meanwhile
// (movedTo then receives the value the store holds, and nothing is saved). The edited row
// shows its limit flag from the next load on.
bool applyEdit(const RepositoryRow &before, const RepositoryRow &after, RepositoryList &rows, QString &movedTo)
{
    // Matched by caption, not by position, since rows may have been added or removed in the store
    // since the list was read.
    auto found = std::find_if(rows.begin(), rows.end(), [&](const RepositoryRow &r) { return r.Caption == before.Caption; });
    if (found == rows.end())
        return false; // removed meanwhile: the list shows the store again
    RepositoryRow &row = *found;
    // Compares numbers, not texts, so a value written in another notation does not count as an
    // edit; a text that is no number reads as 0.
    const auto number = [](const RepositoryRow &r) {
        return StrToUInt64Def(r.Texts.value(RepositoryText::CurrentValue), 0);
    };
    // With 5 in the list, 9 from the editor and 7 in the store, 9 differs from 5 and 7 differs
    // from 5, so movedTo becomes "7" and the edit is refused. Had the editor left 5, the store's 7
    // would stay and the other edits would go through. The refusal comes before any text of the
    // row is changed.
    if (number(after) != number(before)) {
        if (number(row) != number(before)) {
            movedTo = row.Texts.value(RepositoryText::CurrentValue);
            return false;
        }
        row.Texts[RepositoryText::CurrentValue] = after.Texts.value(RepositoryText::CurrentValue);
    }
    for (int column : {RepositoryText::Description, RepositoryText::Increment, RepositoryText::Min,
                       RepositoryText::Max, RepositoryText::Format, RepositoryText::IncrementOnSuccess})
        if (after.Texts.value(column) != before.Texts.value(column))
            row.Texts[column] = after.Texts.value(column);
    // Computed from the merged row, because the format may come from the editor while the value
    // comes from the store.
    row.Texts[RepositoryText::Preview] = Preview(row.Texts.value(RepositoryText::Format), number(row));
    row.Texts.resize(RepositoryText::Limit);
    return true;
}

} // namespace

// Reads just the saved hexadecimal setting; the list is empty until Load is called.
IncValuesState::IncValuesState(Tdm &dm) : m_dm(dm), m_store(IncrementalRegistryKey)
{
    m_hexView = m_store.ReadBool(kView, QStringLiteral("Hex"), false);
}

OperatorPrompts &IncValuesState::prompts()
{
    return OperatorPrompts::instance();
}

void IncValuesState::ChooseStore(bool registry)
{
    if (!m_canSwitch)
        return;
    m_useRegistry = registry;
    // The setting lives in the registry store whichever store is chosen. It records the choice
    // itself: if Load then falls back to the registry, that is not written here.
    m_store.WriteBool(kLocation, QStringLiteral("Registry"), registry);
    Load();
}

void IncValuesState::SetHexView(bool hex)
{
    if (hex == m_hexView)
        return;
    m_hexView = hex;
    // The rows hold numbers as formatted text, so they are read again to appear in the new
    // notation.
    Load();
    m_store.WriteBool(kView, QStringLiteral("Hex"), hex);
}

void IncValuesState::Load()
{
    // A failed database read switches the state to the registry for good, not just for this load,
    // so later saves go there too. The flag is tested a second time below to let the fallback run
    // in the same call.
    if (!m_useRegistry && !ReadFromDatabase(m_dm, m_list, m_hexView, true, prompts())) {
        qCWarning(lcRepository) << "the database repository cannot be read; showing the registry store";
        m_useRegistry = true;
    }
    if (m_useRegistry) {
        m_store.refresh();
        ReadFromRegistry(m_store, m_list, m_hexView, true);
    }
    // An index past the end is dropped here, whereas save moves it to the last row: with index 4
    // and 3 rows left, Load gives -1 and save gives 2.
    if (m_selected >= m_list.size())
        m_selected = -1;
}

void IncValuesState::Select(int row)
{
    m_selected = row >= 0 && row < m_list.size() ? row : -1;
}

bool IncValuesState::LimitReached(const RepositoryRow &row)
{
    // Rows built by rowOf carry no limit flag; value then returns an empty text and the row counts
    // as not stopped.
    return row.Texts.value(RepositoryText::Limit) == SourceKeys::Yes;
}

IncValuesState::Buttons IncValuesState::buttons() const
{
    const bool rows = !m_list.isEmpty();
    Buttons b;
    b.add = m_canModify;
    b.import = m_canModify;
    b.remove = m_canModify && m_selected >= 0;
    b.deleteAll = m_canModify && rows;
    // Needs rows but no selection and no right to modify: without that right the same button opens
    // the editor as a viewer. EditOrView checks the selection itself.
    b.edit = rows;
    b.editCaption = m_canModify ? QStringLiteral("&Edit...") : QStringLiteral("&View...");
    b.exportFile = rows;
    return b;
}

void IncValuesState::save(const RepositoryChange &change)
{
    RepositoryList rows;
    // The store applies the change to its own current rows and returns the outcome in rows, so
    // m_list also picks up what others have stored.
    const ChangeResult result = m_useRegistry ? ChangeRegistry(m_store, m_hexView, change, rows)
                                              : ChangeDatabase(m_dm, m_hexView, change, rows);
    if (result == ChangeResult::Saved) {
        m_list = rows;
        // For an emptied list this gives -1, which is again no selection.
        if (m_selected >= m_list.size())
            m_selected = int(m_list.size() - 1);
        return;
    }
    if (result == ChangeResult::Failed && !m_useRegistry) {
        // The save is one transaction: the table keeps what it had, and the list shows that
        // again rather than changes that were never stored.
        KWMessageDlg(prompts(),
                     QStringLiteral("The Incremental Repository could not be saved to the database; it keeps the "
                                    "entries it had before."),
                     OperatorPrompts::MessageType::Error, OperatorPrompts::Ok);
    } else if (result == ChangeResult::Failed) {
        // The list shows what the registry store holds, and why the change is not in it.
        KWMessageDlg(prompts(), SetupState::saveFailed(m_store.errorString()), OperatorPrompts::MessageType::Error,
                     OperatorPrompts::Ok);
    }
    Load();
}

RepositoryRow IncValuesState::rowOf(const IncEditState &editor) const
{
    const std::uint64_t value = editor.currentEdit().IntValue();
    RepositoryRow row;
    row.Caption = editor.IncNumber();
    // The order must follow RepositoryText::Column, as the texts are later read by index. The
    // increment is written as an unsigned number: -1 becomes "18446744073709551615", and
    // SetIncrement turns that back into -1.
    row.Texts << editor.Description() << ConvertIntToString(m_hexView, value) << Preview(editor.Format(), value)
              << QString::number(editor.Increment()) << ConvertIntToString(m_hexView, editor.MinValue())
              << ConvertIntToString(m_hexView, editor.MaxValue()) << editor.Format()
              << (editor.IncrementAtEnd() ? SourceKeys::Yes : SourceKeys::No);
    return row;
}

bool IncValuesState::confirm(const QString &text)
{
    // Anything but Yes counts as No, including a message closed in some other way.
    return KWMessageDlg(prompts(), text, OperatorPrompts::MessageType::Confirmation,
                        OperatorPrompts::Yes | OperatorPrompts::No)
           == mrYes;
}

bool IncValuesState::Add()
{
    if (!buttons().add || !runEditor)
        return false;
    IncEditState editor;
    editor.SetViewAsHex(m_hexView);
    // The proposed name takes the next number, so with three rows the new source is the fourth.
    editor.SetIncNumber(IncrementalSourceName(m_list.size() + 1));
    editor.SetDescription(QStringLiteral("Incremental Source"));
    editor.SetReadOnly(!m_canModify);
    if (!runEditor(editor))
        return false;
    const RepositoryRow added = rowOf(editor);
    // Appended to the store's current rows rather than to m_list, so a source stored meanwhile is
    // kept.
    save([&added](RepositoryList &rows) {
        rows.append(added);
        return true;
    });
    m_selected = int(m_list.size() - 1);
    return true;
}

bool IncValuesState::EditOrView()
{
    if (!buttons().edit || m_selected < 0 || !runEditor)
        return false;
    const RepositoryRow &row = m_list.at(m_selected);
    const auto text = [&row](RepositoryText::Column column) { return row.Texts.value(column); };
    IncEditState editor;
    editor.SetViewAsHex(m_hexView);
    editor.SetIncNumber(row.Caption);
    editor.SetDescription(text(RepositoryText::Description));
    // A current value that cannot be read stops the edit with a message, whereas an unreadable
    // increment, minimum or maximum merely opens as 0.
    try {
        editor.SetCurrentValue(text(RepositoryText::CurrentValue));
    } catch (const EConvertError &e) {
        KWMessageDlg(prompts(), e.message(), OperatorPrompts::MessageType::Error, OperatorPrompts::Ok);
        return false;
    }
    editor.SetIncrement(StrToUInt64Def(text(RepositoryText::Increment), 0));
    editor.SetMinValue(StrToUInt64Def(text(RepositoryText::Min), 0));
    editor.SetMaxValue(StrToUInt64Def(text(RepositoryText::Max), 0));
    // Also picks the editor's kind: a format starting with FORMATDATETIME makes it a date-time
    // source, any other a numeric one.
    editor.SetFormat(text(RepositoryText::Format));
    editor.SetIncrementAtEnd(text(RepositoryText::IncrementOnSuccess) == SourceKeys::Yes);
    editor.SetReadOnly(!m_canModify);
    // A viewer never saves, even when it is closed with OK.
    if (!runEditor(editor) || !m_canModify)
        return false;
    // A copy, because row refers into m_list, which save replaces; the caption is still needed for
    // the message afterwards.
    const RepositoryRow before = row;
    const RepositoryRow after = rowOf(editor);
    QString movedTo;
    save([&](RepositoryList &rows) { return applyEdit(before, after, rows, movedTo); });
    // Null unless applyEdit refused the edit over a moved value, so other failures do not bring up
    // this message.
    if (!movedTo.isNull())
        KWMessageDlg(prompts(),
                     QStringLiteral("The current value of ") + before.Caption
                         + QStringLiteral(" has been changed by another station meanwhile: it is now ") + movedTo
                         + QStringLiteral(".\nNothing was saved; please edit it again."),
                     OperatorPrompts::MessageType::Warning, OperatorPrompts::Ok);
    return true;
}

bool IncValuesState::Remove()
{
    if (!buttons().remove)
        return false;
    if (!confirm(QStringLiteral("Are you sure you want to delete ") + m_list.at(m_selected).Caption
                 + QLatin1Char('?')))
        return false;
    // Asked after the confirmation, so a No spares the supervisor the password.
    if (!CanDeleteRepository())
        return false;
    // The caption is copied while the index is still valid. Rows are removed by caption because
    // positions in the store may differ from those in the list.
    const QString removed = m_list.at(m_selected).Caption;
    m_selected = -1;
    save([&removed](RepositoryList &rows) {
        rows.removeIf([&removed](const RepositoryRow &r) { return r.Caption == removed; });
        return true;
    });
    return true;
}

bool IncValuesState::DeleteAll()
{
    if (!buttons().deleteAll)
        return false;
    // The password is asked only after a Yes, as the second operand is skipped otherwise.
    if (!confirm(kDeleteAllText) || !CanDeleteRepository())
        return false;
    m_selected = -1;
    save([](RepositoryList &rows) {
        // Clears what the store holds now, including sources added since the list was read.
        rows.clear();
        return true;
    });
    return true;
}

bool IncValuesState::CanDeleteRepository()
{
    // No value means the dialog was cancelled or no askPassword is set, and the answer is a silent
    // no. An empty text that was entered is a value and is still checked.
    const std::optional<QString> typed = askPassword ? askPassword() : std::nullopt;
    if (!typed)
        return false;
    PasswordStore store;
    const PasswordStore::Outcome outcome = store.check(*typed);
    if (outcome == PasswordStore::Outcome::Supervisor)
        return true;
    KWMessageDlg(prompts(),
                 outcome == PasswordStore::Outcome::Unreadable ? PasswordStore::unreadableText()
                                                               : PasswordStore::InvalidPasswordText,
                 OperatorPrompts::MessageType::Error, OperatorPrompts::Ok);
    return false;
}

bool IncValuesState::Export()
{
    if (!buttons().exportFile)
        return false;
    OperatorPrompts::FileRequest request;
    request.title = QStringLiteral("Export Repository to File");
    request.filter = kFilter;
    request.defaultExtension = QStringLiteral("vre");
    request.save = true;
    request.confirmOverwrite = true;
    const std::optional<QString> file = prompts().chooseFile(request);
    return file && ExportRepositoryToFile(*file);
}

bool IncValuesState::Import()
{
    if (!buttons().import)
        return false;
    OperatorPrompts::FileRequest request;
    request.title = QStringLiteral("Import an Vantora Repository Export file");
    request.filter = kFilter;
    const std::optional<QString> file = prompts().chooseFile(request);
    return file && ImportRepositoryFromFile(*file);
}

bool IncValuesState::ExportRepositoryToFile(const QString &file)
{
    TVAIniFile ini(file);
    // Every reader of an export file takes one with a byte-order mark in its encoding: a
    // description with a letter Windows-1252 has not is written as UTF-8 rather than lost.
    ini.setUtf8WhenNeeded(true);
    // Three rows give a Count of 3 and the sections Item 0 to Item 2. Numbers are written in the
    // notation the list shows; import parses them and formats them for its own view.
    bool written = ini.WriteInteger(kRepository, kCount, int(m_list.size()));
    for (qsizetype i = 0; written && i < m_list.size(); ++i)
        for (const ItemKey &item : kItemKeys)
            if (!(written = ini.WriteString(itemSection(int(i)), item.key, m_list.at(i).Texts.value(item.column))))
                break;
    // Nothing reaches the file unless all of it does.
    if (written && ini.UpdateFile())
        return true;
    KWMessageDlg(prompts(), ini.errorString(), OperatorPrompts::MessageType::Error, OperatorPrompts::Ok);
    return false;
}

bool IncValuesState::ImportRepositoryFromFile(const QString &file)
{
    TVAIniFile ini(file);
    ini.WriteProtected = true; // read only: nothing may find its way back into the file
    // Read as the export writes it: UTF-8 with or without its mark, else Windows-1252.
    ini.setUtf8WhenNeeded(true);
    // Count bounds the items read; a count past anything the file could hold (a damaged
    // file) is not taken as a reason to add millions of empty sources.
    const int count = qMin(ini.ReadInteger(kRepository, kCount, 0), int(ini.ReadSections().size()));
    RepositoryList imported;
    for (int i = 0; i < count; ++i) {
        const QString section = itemSection(i);
        // A missing or unreadable number becomes 0 and does not stop the import.
        const auto number = [&](const QString &key) { return StrToUInt64Def(ini.ReadString(section, key, {}), 0); };
        const std::uint64_t value = number(SourceKeys::CurrentValue);
        const QString format = ini.ReadString(section, SourceKeys::Format, QStringLiteral("%d"));
        RepositoryRow row;
        // Numbering goes on after the listed rows and those already read: with 5 listed and 2
        // imported, the next source gets number 8.
        row.Caption = IncrementalSourceName(m_list.size() + imported.size() + 1);
        row.Texts << ini.ReadString(section, SourceKeys::Description, QString()) << ConvertIntToString(m_hexView, value)
                  << Preview(format, value) << QString::number(number(SourceKeys::Increment))
                  << ConvertIntToString(m_hexView, number(SourceKeys::Min)) << ConvertIntToString(m_hexView, number(SourceKeys::Max))
                  << format << ini.ReadString(section, SourceKeys::OnSuccess, QString());
        imported.append(row);
    }
    // All imported rows go to the store in one change rather than one save per row.
    save([&imported](RepositoryList &rows) {
        rows.append(imported);
        return true;
    });
    return count > 0;
}
