/*
 * Displays one script path as a name, a folder and a modified date, and lets the operator choose
 * another. The path lives in m_selection, and the three read-only fields are copies that
 * SetScriptFile fills from it. Browsing hands the chosen file to ScriptSelection::pick and comes
 * back through SetScriptFile when the file is taken. OK and Cancel only end the dialog with a
 * result and do not touch m_selection, so a caller must check for Accepted before using
 * ScriptFile().
 */
#include "dialogs/SelectScript.h"

#include "dialogs/UtilsVCLWidgets.h"
#include "platform/KWMessageDlg.h"
#include "platform/OperatorPrompts.h"
#include "platform/UtilsVCL.h"

#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPushButton>
#include <QVBoxLayout>

TfSelectScript::TfSelectScript(QWidget *owner) : QDialog(owner)
{
    setObjectName(QStringLiteral("fSelectScript"));
    setWindowTitle(QStringLiteral("Select Script"));
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
    setMinimumSize(702, 240);
    resize(920, 252);

    QFont big = font();
    big.setPointSize(14);
    big.setBold(true);
    QPalette blue = palette();
    blue.setColor(QPalette::Text, Qt::blue);
    // Captures the local font and palette by reference, which holds because it is called only
    // inside this constructor.
    const auto edit = [&](const char *name) {
        auto *e = new QLineEdit(this);
        e->setObjectName(QLatin1String(name));
        e->setReadOnly(true);
        e->setFont(big);
        e->setPalette(blue);
        return e;
    };
    edScriptName = edit("edScriptName");
    edScript = edit("edScript");
    edModifiedDate = edit("edModifiedDate");
    auto *form = new QFormLayout;
    form->addRow(QStringLiteral("Script File Name:"), edScriptName);
    form->addRow(QStringLiteral("Script File Directory:"), edScript);
    form->addRow(QStringLiteral("Last Modified Date:"), edModifiedDate);

    btnBrowseScript = new QPushButton(QStringLiteral("&Browse..."), this);
    btnBrowseScript->setObjectName(QStringLiteral("btnBrowseScript"));
    btnOK = new QPushButton(QStringLiteral("&OK"), this);
    btnOK->setObjectName(QStringLiteral("btnOK"));
    btnOK->setDefault(true);
    btnCancel = new QPushButton(QStringLiteral("&Cancel"), this);
    btnCancel->setObjectName(QStringLiteral("btnCancel"));
    connect(btnBrowseScript, &QPushButton::clicked, this, &TfSelectScript::btnBrowseScriptClick);
    connect(btnOK, &QPushButton::clicked, this, &QDialog::accept);
    connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
    auto *buttons = new QHBoxLayout;
    buttons->addWidget(btnBrowseScript);
    buttons->addStretch();
    buttons->addWidget(btnOK);
    buttons->addWidget(btnCancel);

    auto *layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addStretch();
    layout->addLayout(buttons);
}

// Stores the path first and reads all three fields back from m_selection, so that name, folder and
// date describe the same file.
void TfSelectScript::SetScriptFile(const QString &path)
{
    m_selection.SetScriptFile(path);
    edScriptName->setText(m_selection.scriptName());
    edScript->setText(m_selection.scriptFolder());
    const QDateTime modified = m_selection.modifiedDate();
    const QLocale locale;
    // An invalid date leaves the field empty, which also clears the date of the script shown
    // before.
    edModifiedDate->setText(modified.isValid() ? shortDateLongTimeText(modified, locale) : QString());
}

void TfSelectScript::btnBrowseScriptClick()
{
    OperatorPrompts::FileRequest request;
    request.title = QStringLiteral("Select an Vantora Script File.");
    request.folder = m_selection.scriptFolder();
    request.defaultExtension = QStringLiteral("VSF");
    request.filter = QStringLiteral("Vantora Script Files|*.VSF");
    const std::optional<QString> chosen = OperatorPrompts::instance().chooseFile(request);
    // Without a chosen file the selection and the fields stay as they were.
    if (!chosen)
        return;
    QString message;
    const ScriptSelection::Pick pick = m_selection.pick(*chosen, message);
    // TakenWithWarning passes this test and the next one: the operator sees the message and the
    // file still becomes the choice. A result that is neither of the two taken ones shows the
    // message and changes no field.
    if (pick != ScriptSelection::Pick::Taken)
        KWMessageDlg(message, TMsgDlgType::Error, OperatorPrompts::Ok);
    if (pick == ScriptSelection::Pick::Taken || pick == ScriptSelection::Pick::TakenWithWarning)
        SetScriptFile(m_selection.ScriptFile());
}

void TfSelectScript::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    centreOnScreen(this);
}
