#pragma once
// TfAnalyseDatabase ("Database Analyser"): the supervisor's modeless window on the
// production records while production goes on. Filters over a record grid, the selected
// record's detail tabs below it, and Print (label reprint) and Report. Rules in
// AnalyseDatabaseState; the window shows that object and forwards the user's actions.
// Everything runs in the GUI thread between the main timer's ticks.

#include "dialogs/AnalyseDatabaseState.h"

#include <QList>
#include <QPair>
#include <QPointer>
#include <QWidget>

#include <functional>

class QAction;
class QCheckBox;
class QComboBox;
class QDateEdit;
class QHeaderView;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QRadioButton;
class QTabWidget;
class QTableView;
class QTextEdit;
class QTimer;

class TfAnalyseDatabase : public QWidget
{
    Q_OBJECT

public:
    // Shows a report file in the station's text viewer, owned by owner so that it closes
    // with the analyser. The shell gives it.
    using ShowTextFile = std::function<void(QWidget *owner, const QString &file)>;

    // The main window's "Database &Analyser" action: the open window maximised and raised,
    // or a new one for the engine's database with the printer values as they stand now.
    // Nothing when the engine has no data module.
    static TfAnalyseDatabase *Open(QWidget *owner, TBrixScript &engine, const AnalyserPrinter &printer,
                                   ShowTextFile showFile, OperatorPrompts *prompts = nullptr);

    TfAnalyseDatabase(QWidget *owner, TBrixScript &engine, Tdm &dm, const AnalyserPrinter &printer,
                      ShowTextFile showFile, OperatorPrompts *prompts = nullptr);
    ~TfAnalyseDatabase() override;

    AnalyseDatabaseState &State() { return m_state; }
    const AnalyserPrinter &Printer() const { return m_printer; }

    void actRefreshExecute();
    // The refresh of its timer, its button and Return: once no wait of the station is under way.
    void refreshOutsideWaits();
    void actClearExecute();
    void actPrintExecute();
    void actReportExecute();
    void Button1Click();

    // Filters
    QCheckBox *chID = nullptr;
    QLineEdit *edID = nullptr;
    QLabel *labID = nullptr;
    QComboBox *cbStatus = nullptr;
    QComboBox *cbScriptName = nullptr;
    QCheckBox *chMonth = nullptr;
    QComboBox *cbMonth = nullptr;
    QComboBox *cbYear = nullptr;
    QCheckBox *chDate = nullptr;
    QDateEdit *dtFrom = nullptr;
    QDateEdit *dtTo = nullptr;
    QRadioButton *radASC = nullptr;
    QRadioButton *radDESC = nullptr;
    QComboBox *cbSystemError = nullptr;
    QLineEdit *edErrorMessage = nullptr;
    QLineEdit *edQRString = nullptr;
    QComboBox *cbCustomField = nullptr;
    QLineEdit *edCustomFieldValue = nullptr;
    QCheckBox *chAutoRefresh = nullptr;
    QPushButton *btnRefresh = nullptr;
    QPushButton *btnClear = nullptr;
    QTimer *timerRefresh = nullptr;
    // The list and the details
    QTableView *grid = nullptr;
    QTabWidget *pcDetails = nullptr;
    QTableView *gridDiagnostics = nullptr;
    QTableView *gridSigma = nullptr;
    QTableView *gridPrinting = nullptr;
    QTextEdit *reQRString = nullptr;
    QPlainTextEdit *memLabel = nullptr;
    QTableView *gridTest = nullptr;
    QWidget *tsDuplicates = nullptr;
    QPushButton *Button1 = nullptr;
    QPlainTextEdit *memDuplicates = nullptr;
    QAction *actPrint = nullptr;
    QAction *actReport = nullptr;
    QPushButton *btnPrint = nullptr;
    QPushButton *btnReport = nullptr;
    QPushButton *btnOK = nullptr;
    QLabel *sbPanels[3] = {};

    // The registry key of a grid's column layout ("Software\Vantora\Database Analyser\"
    // and the grid's layout key).
    static QString layoutKey(const QString &grid);

protected:
    void showEvent(QShowEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    void buildFilters(QWidget *parent);
    void buildDetails();
    void connectFilters();
    // Shows the panel's state in the controls, without raising their change events.
    void showPanel();
    void showList();
    void showDetails();
    void currentRowChanged();
    void filterChanged();
    // A list re-query: the timer stopped, the hourglass, the grids' layouts kept, the list
    // and details shown, the timer started again.
    void requery(const std::function<void()> &run);
    void checkBoxClicked(QCheckBox *box);
    // The grids with their layout keys; each layout is saved before its grid's query
    // changes and put back after.
    QList<QPair<QTableView *, QString>> grids() const;
    void saveLayouts() const;
    void loadLayouts() const;
    void saveLayout(QTableView *view, const QString &key) const;
    void loadLayout(QTableView *view, const QString &key) const;

    TBrixScript &m_engine;
    AnalyseDatabaseState m_state;
    AnalyserPrinter m_printer;
    ShowTextFile m_showFile;
    OperatorPrompts *m_prompts;
    bool m_shown = false;
};

// The open analyser, else nullptr.
extern QPointer<TfAnalyseDatabase> fAnalyseDatabase;
