#pragma once
// One tab of the setup dialog. A tab binds its controls to keys of the live
// configuration: a user's change goes through the model's setter (the working copy on disk
// follows), and refresh() fills every bound control from the model with its signals
// blocked, so that a configuration load never writes anything back. A click is a change at
// once; typed text and numbers are written once the edit ends (Return, the focus leaving
// the control, or the dialog committing its edits as it saves or closes), not at every key.
// A change the working copy refuses is undone on screen with the reason once the event
// that made it has returned (RefusedChange).

#include <QString>
#include <QWidget>

#include <functional>
#include <vector>

class QCheckBox;
class QComboBox;
class QLineEdit;
class QSpinBox;
class SetupHost;
class SetupModel;

class SetupTab : public QWidget
{
    Q_OBJECT

public:
    SetupTab(SetupHost &host, const QString &objectName, QWidget *parent = nullptr);

    // Fills every bound control from the model (signals blocked), then refreshed().
    void refresh();
    // The tab's enable and show rules, applied each time the dialog opens.
    virtual void applyShowRules() {}
    // Tells the edits that write only while the dialog is showing.
    void setDialogShowing(bool showing) { m_dialogShowing = showing; }
    bool dialogShowing() const { return m_dialogShowing; }

    // A COM port list refilled with the ports the system has ("COM" + n, n from 1 to 99:
    // the ports Corvane.INI maps and the serial ports present), keeping its choice when it
    // is still offered.
    static void RefreshPortList(QComboBox *list);

    // After a change the working copy refused: once the event that made it has returned,
    // the tab shows the model again, so that no control shows a value that was not stored,
    // and the operator is told why.
    void undoRefused();

    // Writes every edit under way (typed text, a number, a grid cell being edited) as its
    // end would. False when the working copy refused one (undone as undoRefused says).
    bool commitEdits();

protected:
    // After a refresh, for what a tab derives from the values (enable rules).
    virtual void refreshed() {}
    // For commitEdits: a tab with a grid commits the cell being edited.
    virtual void commitCellEdit() {}

    // Binds a control to section/key; after each user change that is stored the extra step
    // runs with the new value (a refused one is undone). Returns the control.
    QCheckBox *bindCheck(QCheckBox *box, const QString &section, const QString &key,
                         std::function<void(bool)> extra = {});
    QSpinBox *bindSpin(QSpinBox *spin, const QString &section, const QString &key,
                       std::function<void(int)> extra = {});
    // A list whose text is the key's value.
    QComboBox *bindCombo(QComboBox *list, const QString &section, const QString &key,
                         std::function<void(const QString &)> extra = {});
    // onlyWhileShowing: changes made while the dialog is hidden are not written.
    QLineEdit *bindEdit(QLineEdit *edit, const QString &section, const QString &key, bool onlyWhileShowing = false,
                        std::function<void(const QString &)> extra = {});
    // Runs commit when the user's edit of a text control (a line, an editable list, a
    // multi-line text) ends, once for each edit the user made: Return in a line, the focus
    // leaving it, or commitEdits.
    void commitAtEditEnd(QWidget *control, std::function<void()> commit);
    // Puts a chooser's pick into a bound edit and writes it at once, as a finished edit.
    void pickText(QLineEdit *edit, const QString &text);
    // Ends the edit of a control given to commitAtEditEnd now (its commit runs when the user
    // changed it).
    void endEdit(QWidget *control);
    // A number typed into the spin box is taken when its edit ends (Return, the focus
    // leaving it, commitEdits), not at every digit; its arrows still step at once.
    void takeNumberAtEditEnd(QSpinBox *spin);

    SetupHost &host() { return m_host; }
    // Writes one key through the model. When the working copy refuses it the change is
    // undone (undoRefused) and false is returned; the caller's further steps are skipped.
    bool write(const QString &section, const QString &key, const QString &value);
    SetupModel &model();
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    struct Binding
    {
        QWidget *control;
        QString section;
        QString key;
    };
    struct EditEnd
    {
        QWidget *control;
        std::function<void()> commit;
        bool edited = false;
    };

    SetupHost &m_host;
    std::vector<Binding> m_bindings;
    std::vector<EditEnd> m_editEnds;
    std::vector<QSpinBox *> m_spins;
    bool m_dialogShowing = false;
    int m_refusals = 0;
};
