#pragma once
// TfSetup ("Setup Options"): the supervisor's configuration editor, made once and kept for
// the whole run. It is a view and controller over the live configuration (SetupHost's
// model): each tab writes a user's change through the model at once, and after each
// configuration load the station calls refreshFromModel, which refills every control with
// its signals blocked. The File menu, the tool bar and the Close button run the frame's
// rules in SetupState.

#include "dialogs/SetupState.h"

#include <QDialog>

#include <vector>

class QAction;
class QComboBox;
class QPushButton;
class QTabWidget;
class QToolBar;
class SetupHost;
class SetupTab;
class SetupProgrammersTab;
class SetupCommsTab;
class SetupMuxTab;
class SetupZipTab;
class SetupAdminTab;
class SetupBarcodeTab;
class SetupBitmapsTab;
class SetupDatabaseTab;
class SetupRepositoryTab;
class SetupGlobalOptionsTab;
class SetupGlobalStringsTab;
class SetupPrinterTab;

class TfSetup : public QDialog
{
    Q_OBJECT

public:
    explicit TfSetup(SetupHost &host, QWidget *parent = nullptr);
    ~TfSetup() override;

    SetupState &State() { return m_state; }
    // After a configuration load: the caption ("Brix Setup - " + the file) and every
    // control from the model, writing nothing back.
    void refreshFromModel(const QString &caption);
    // The programmer port list refreshed with the ports present (the port-error handler).
    void refreshPortList();
    static void RefreshPortList(QComboBox *list);
    // The most programmers the other tabs allow (the barcode choice): a count above it is
    // brought down to it.
    void limitProgrammers(int maximum);
    int programmerMaximum() const { return m_programmerMaximum; }
    // Every tab's edit under way written (SetupTab::commitEdits); false when one was refused.
    bool commitEdits();

    QTabWidget *pcSetup = nullptr;
    SetupProgrammersTab *tsProgrammers = nullptr;
    SetupCommsTab *tsComms = nullptr;
    SetupMuxTab *tsMUX = nullptr;
    SetupZipTab *tsZip = nullptr;
    SetupAdminTab *tsAdmin = nullptr;
    SetupBarcodeTab *tsBarcode = nullptr;
    SetupBitmapsTab *tsBitmaps = nullptr;
    SetupDatabaseTab *tsDatabase = nullptr;
    SetupRepositoryTab *tsRepository = nullptr;
    SetupGlobalOptionsTab *tsGlobalOptions = nullptr;
    SetupGlobalStringsTab *tsGlobalStrings = nullptr;
    SetupPrinterTab *tsPrinter = nullptr;
    const std::vector<SetupTab *> &tabs() const { return m_tabs; }

    QAction *miOpen = nullptr;
    QAction *miSave = nullptr;
    QAction *miSaveAs = nullptr;
    QAction *miClose = nullptr;
    QAction *miInc = nullptr;
    QAction *miContents = nullptr;
    QAction *miIndex = nullptr;
    QAction *miAbout = nullptr;
    QToolBar *tbSetup = nullptr;
    QAction *tbOpen = nullptr;
    QAction *tbSaveAndClose = nullptr;
    QAction *tbInc = nullptr;
    QAction *tbClose = nullptr;
    QPushButton *btnClose = nullptr;

public slots:
    // Esc, the close box and every Close: the close query decides.
    void reject() override;
    void done(int result) override;
    // Closes without the question about unsaved changes (SetupState::closeWithoutQuestion);
    // true when changes were left unsaved in the working copy.
    bool closeWithoutQuestion();

protected:
    void showEvent(QShowEvent *event) override;

private:
    void miClick(QObject *sender);
    void miIncClick();
    // Closes without asking again (after a Save, or with the changes dropped).
    void closeNow();
    void FormShow();
    void FormClose();

    SetupHost &m_host;
    SetupState m_state;
    std::vector<SetupTab *> m_tabs;
    bool m_closing = false;
    int m_programmerMaximum = 32;
};
