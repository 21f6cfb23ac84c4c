#pragma once
// The setup dialog's frame rules without a window: Save, Save As, Open, the close query,
// About and the duplicate check, over the station (SetupHost) and its live configuration.
// Questions, messages and file choosers go through OperatorPrompts. TfSetup shows the tabs
// and forwards its menu, tool bar and Close button here.

#include <QString>

#include <functional>

class SetupHost;

class SetupState
{
public:
    explicit SetupState(SetupHost &host) : m_host(host) {}

    static const QString ChangedQuestionStart; // "The Corvane Configuration Settings have changed..."
    static const QString PortClashText;
    static const QString DuplicateNameText;
    static const QString DuplicateAddressText;
    static const QString SaveFailedText;
    static const QString InvalidFileTypeText;
    static const QString ConfigurationFilter;
    // "Failed to Save" with the system's reason after it, as the configuration load's box
    // gives its reason; the bare text when there is none.
    static QString saveFailed(const QString &reason);

    // True when no two rows of the channel grid share a name (without regard to case) or a
    // node address (as numbers: "1" and "01" are one node); otherwise the error is shown.
    bool NoDuplicates();
    // Copies the working copy over the .KFG and loads it again; DEFAULT.KFG goes to Save As
    // instead. True when the configuration was saved.
    bool Save();
    // Writes the working copy as another configuration file and loads that one. True when
    // it was saved.
    bool SaveAs();
    // Loads another configuration file, after asking to save unsaved changes.
    void Open();
    // True when the dialog may close: nothing unsaved, saved, or the changes dropped.
    bool FormCloseQuery();
    // The close when nobody is there to answer (the station told to end from outside): the
    // edits under way go to the working copy, nothing is asked and the .KFG is not written;
    // changes not saved stay in the working copy, which the log names. True when changes
    // were left so.
    bool closeWithoutQuestion();
    void About();

    // Hooks to the window (unset hooks are skipped).
    // Writes the edits under way (typed text, a grid cell) before the working copy is saved
    // or dropped; false when the working copy refused one, which stops a save or an open.
    std::function<bool()> commitEdits;
    std::function<void()> showFirstTab;
    std::function<void()> closeDialog;
    // The scanner port list is in use and shows this port ("COM2"); empty when the list is
    // disabled. Unset: taken from the barcode keys.
    std::function<QString()> scannerPortInUse;
    // The rows of the channel grid, which may have grown since the last load. Unset: the
    // channels in use.
    std::function<int()> channelRows;

private:
    // The edits under way written; false when one was refused.
    bool editsStored() { return !commitEdits || commitEdits(); }
    // Yes, No or Cancel to the question about unsaved changes.
    int askToSave();
    void clearScriptCache();
    QString scannerPort() const;

    SetupHost &m_host;
};
