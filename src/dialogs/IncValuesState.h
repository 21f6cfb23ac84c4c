#pragma once
// What the incremental repository dialog TfIncValues holds, without a window: the sources
// of the chosen store as list rows (IncrementalStores), the store choice, the "Can Modify"
// and hexadecimal switches, the selection, the rules of the buttons, and every action:
// add, edit or view, remove, delete all, switching store, and the repository export files.
//
// Every change is saved to the chosen store at once, in the stores' own form, so what the
// dialog shows is what the run time reads. A save writes only what the supervisor changed,
// onto the store as it is then: values handed out since the list was read stay, and a
// current value edited meanwhile by another station or process is not overwritten. Removing sources needs the supervisor password
// (PasswordStore, never a text kept in clear). Questions, errors and file choices go
// through OperatorPrompts; the source editor and the password dialog are hooks that the
// window binds to TfIncEdit and TfLogin.
//
// Repository export file (.VRE, Windows-1252 or as its byte-order mark says):
//   [Repository] Count=<n>
//   [Item <i>] Description, Current Value, Increment, Min, Max, Format, Increment On Success
// with the texts as the list shows them. Other sections of a file that is written over stay.

#include "dialogs/IncEditState.h"
#include "jobs/IncrementalStores.h"
#include "platform/Registry.h"

#include <QString>

#include <functional>
#include <optional>

class OperatorPrompts;
class Tdm;

class IncValuesState
{
public:
    struct Buttons
    {
        bool add = false;
        bool edit = false;
        QString editCaption;
        bool remove = false;
        bool deleteAll = false;
        bool import = false;
        bool exportFile = false;
    };

    // Opens the registry store's key, for as long as the object lives, and takes the
    // hexadecimal view from its [View] Hex. Its boxes go through the prompts in use when it
    // asks (OperatorPrompts::instance()), so that the station's close reaches them.
    explicit IncValuesState(Tdm &dm);

    // Display's choice of store; no [Location] is written for it.
    void SetUseRegistry(bool useRegistry) { m_useRegistry = useRegistry; }
    bool UseRegistry() const { return m_useRegistry; }
    void SetCanSwitch(bool canSwitch) { m_canSwitch = canSwitch; }
    bool CanSwitch() const { return m_canSwitch; }
    // The supervisor's choice of store: [Location] Registry, then the list again. Nothing
    // happens while switching is not allowed.
    void ChooseStore(bool registry);

    bool CanModify() const { return m_canModify; }
    void SetCanModify(bool canModify) { m_canModify = canModify; }
    bool HexView() const { return m_hexView; }
    // Loads the list in the new view and writes [View] Hex.
    void SetHexView(bool hex);

    // Fills the list from the chosen store; when the database cannot be read (the reader
    // says so), from the registry store, which then is the chosen one.
    void Load();
    const RepositoryList &List() const { return m_list; }
    // The selected row, -1 for none.
    int Selected() const { return m_selected; }
    void Select(int row);
    // The row a limit has stopped: its current value and maximum show in red.
    static bool LimitReached(const RepositoryRow &row);

    Buttons buttons() const;

    // The actions of the buttons: true when the list changed.
    bool Add();
    bool EditOrView();
    bool Remove();
    bool DeleteAll();
    // The file choice, then the export or import.
    bool Export();
    bool Import();

    // Writes the list into the file, keeping the file's other sections; false (and an error
    // box) when the file cannot be written.
    bool ExportRepositoryToFile(const QString &file);
    // Appends the file's items and saves the list.
    bool ImportRepositoryFromFile(const QString &file);
    // The supervisor password, through the password dialog: true for a match.
    bool CanDeleteRepository();

    // The source editor over a prepared state: true when it closed with OK (the state then
    // holds what was entered). Unbound: nothing is edited.
    std::function<bool(IncEditState &)> runEditor;
    // The password dialog: the typed password, or nothing when cancelled.
    std::function<std::optional<QString>()> askPassword;

private:
    // Applies the supervisor's change to the store as it is now, then shows the rows saved.
    void save(const RepositoryChange &change);
    RepositoryRow rowOf(const IncEditState &editor) const;
    bool confirm(const QString &text);

    static OperatorPrompts &prompts();

    Tdm &m_dm;
    RegIniFile m_store;
    bool m_useRegistry = true;
    bool m_canSwitch = false;
    bool m_canModify = false;
    bool m_hexView = false;
    RepositoryList m_list;
    int m_selected = -1;
};
