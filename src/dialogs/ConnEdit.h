#pragma once
// TConnEditForm ("ADO Connection Properties"): the dialog in which the supervisor sets
// the production database's connection string, from a data link file or as the string
// itself, and TConnBuildForm, the small builder behind "B&uild...". Their rules live in
// ConnEditState; a password is shown masked and never put into a tooltip or a log.

#include "dialogs/ConnEditState.h"

#include <QDialog>

#include <functional>
#include <optional>

class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QSpinBox;
class Tdm;

class TConnEditForm : public QDialog
{
    Q_OBJECT

public:
    explicit TConnEditForm(const QString &connectionString, QWidget *owner = nullptr);

    ConnEditState &State() { return m_state; }
    // What OK gives (ConnEditState::result with the controls' contents).
    QString Result();

    QGroupBox *gbSource = nullptr;
    QRadioButton *rbUseDataLinkFile = nullptr;
    QComboBox *cbDataLinkFile = nullptr;
    QPushButton *btnBrowse = nullptr;
    QRadioButton *rbUseConnectionString = nullptr;
    QLineEdit *edConnectionString = nullptr;
    QPushButton *btnBuild = nullptr;
    QPushButton *btnOK = nullptr;
    QPushButton *btnCancel = nullptr;

    // "Browse..." asks through OperatorPrompts; "Build..." opens TConnBuildForm unless a
    // test puts its answer here.
    std::function<std::optional<QString>(const QString &)> buildConnectionString;

private:
    void sourceChanged();
    void takeControls();

    ConnEditState m_state;
};

class TConnBuildForm : public QDialog
{
    Q_OBJECT

public:
    explicit TConnBuildForm(const ConnectionParts &parts, QWidget *owner = nullptr);

    ConnectionParts Parts() const;

    QComboBox *cbProvider = nullptr;
    QLineEdit *edFile = nullptr;
    QPushButton *btnFile = nullptr;
    QLineEdit *edHost = nullptr;
    QSpinBox *sePort = nullptr;
    QLineEdit *edDatabase = nullptr;
    QLineEdit *edUser = nullptr;
    QLineEdit *edPassword = nullptr;
    QLabel *lProblem = nullptr;
    QPushButton *btnOK = nullptr;
    QPushButton *btnCancel = nullptr;

    // Shows the builder on a string; the new string on OK.
    static std::optional<QString> Build(const QString &connectionString, QWidget *owner = nullptr);

private:
    void refresh();
};

// Edits a connection string in TConnEditForm. True when the dialog was closed with OK and
// the string changed; connectionString then holds the new one.
bool EditConnectionString(QString &connectionString, QWidget *owner = nullptr);
// The same on the data module's connection (which closes when its string changes).
bool EditConnectionString(Tdm &dm, QWidget *owner = nullptr);
