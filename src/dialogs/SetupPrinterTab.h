/*
 * Keeps the tab's state in its widgets and not in separate fields: the checked radio button is the
 * printer kind, and the hint of a template field is the file's path. The click handlers store a
 * choice and then call EnablePrintingUI, while refreshed fills the same widgets from the
 * configuration.
 */
#pragma once
// The "Printer" tab of the setup dialog: the label printer and its templates.

#include "dialogs/SetupTab.h"

#include <array>

class QComboBox;
class QGroupBox;
class QLineEdit;
class QPushButton;
class QRadioButton;
class TfraPrintingMacro;

class SetupPrinterTab : public SetupTab
{
    Q_OBJECT

public:
    static inline const QString Caption = QStringLiteral("Printer");
    // Ends with a line break because the reason is appended to it.
    static inline const QString FailedText = QStringLiteral("Failed to print test label.\n");
    static inline const QString BrotherPrintedText = QStringLiteral("Printed label successfully to ");
    static inline const QString ZebraSentText = QStringLiteral("Sent test label successfully to ");
    // Picked when no Brother printer is named (or the named one is gone) and it is installed.
    static inline const QString DefaultBrotherPrinter = QStringLiteral("Brother QL-570");

    // The values are stored in the configuration and index radPrinting, so they must not be
    // renumbered.
    enum Kind { Disabled = 0, Zebra = 1, Brother = 2 };
    // Indexes the two-element arrays below, one entry per template.
    enum Which { Pass = 0, Fail = 1 };

    explicit SetupPrinterTab(SetupHost &host, QWidget *parent = nullptr);

    Kind printing() const;
    // The template's full path (kept in the field's hint).
    QString templateFile(Which which) const;

    void radPrintingClick(Kind kind);
    void EnablePrintingUI();
    void cbBrotherPrinterChange();
    void btnBrowseTemplateClick(Which which);
    void btnClearClick(Which which);
    void btnEditClick(Which which);
    void btnPrintClick(Which which);
    // Showing the tab tests the template files on disk again.
    void applyShowRules() override { EnablePrintingUI(); }

    // The widgets belong to their Qt parents, which delete them; these pointers only refer to
    // them.
    std::array<QRadioButton *, 3> radPrinting{};
    QGroupBox *panZebra = nullptr;
    QComboBox *coParallelPort = nullptr;
    QGroupBox *panBrother = nullptr;
    QComboBox *cbBrotherPrinter = nullptr;
    QGroupBox *grpTemplates = nullptr;
    std::array<QLineEdit *, 2> edTemplate{};
    std::array<QPushButton *, 2> btnBrowseTemplate{};
    std::array<QPushButton *, 2> btnClear{};
    std::array<QPushButton *, 2> btnEdit{};
    std::array<QPushButton *, 2> btnPrint{};
    TfraPrintingMacro *frMacros = nullptr;

protected:
    void refreshed() override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void setTemplate(Which which, const QString &path);
    void showTemplateText(Which which);
};
