/*
 * Lets the operator choose the label printer, assign the pass and fail templates, preview them and
 * print a test label. A choice is written to the configuration as it is made, and EnablePrintingUI
 * then works out from the widgets what may be seen and used. refreshed runs the other way, from
 * the model into the widgets, and ends with the same step. A template's full path lives in the
 * hint of its field, because the visible text is shortened to fit; code that needs the file must
 * go through templateFile and never through the field's text.
 */
#include "dialogs/SetupPrinterTab.h"

#include "dialogs/PrintingMacro.h"
#include "dialogs/PromptProductionControlFile.h"
#include "dialogs/SetupHost.h"
#include "dialogs/SetupModel.h"
#include "engine/BrixScript.h"
#include "engine/EngineServices.h"
#include "jobs/LabelPrinting.h"
#include "jobs/Jobs.h"
#include "platform/OperatorPrompts.h"

#include <QButtonGroup>
#include <QComboBox>
#include <QEvent>
#include <QFileInfo>
#include <QFontMetrics>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalBlocker>
#include <QVBoxLayout>

namespace {

const QString kOptions = QStringLiteral("Global Options");
const QString kPrinting = QStringLiteral("Printing");
// Indexed by Which, so the pass key has to come first. The same names serve for reading in
// refreshed and for writing in the button handlers.
const QString kTemplateKeys[2] = {QStringLiteral("Printing Pass Template"), QStringLiteral("Printing Fail Template")};

} // namespace

SetupPrinterTab::SetupPrinterTab(SetupHost &host, QWidget *parent) : SetupTab(host, QStringLiteral("tsPrinter"), parent)
{
    auto *kinds = new QGroupBox(QStringLiteral("Label Printer"), this);
    auto *kindRow = new QHBoxLayout(kinds);
    // The order follows Kind: the index k is cast to it, stored as a number and used to find the
    // button in radPrinting.
    const char *names[3] = {"radDisabled", "radZebra", "radBrother"};
    const char *captions[3] = {"Disabled", "Zebra Printer", "Brother Printer"};
    for (int k = 0; k < 3; ++k) {
        auto *radio = new QRadioButton(QLatin1String(captions[k]), kinds);
        radio->setObjectName(QLatin1String(names[k]));
        // Only a click by the operator emits this, so setting the button from refreshed does not
        // write the key.
        connect(radio, &QRadioButton::clicked, this, [this, k] { radPrintingClick(Kind(k)); });
        kindRow->addWidget(radio);
        radPrinting[size_t(k)] = radio;
    }
    kindRow->addStretch();
    // Gives printing() a definite answer until the first refresh.
    radPrinting[Disabled]->setChecked(true);

    panZebra = new QGroupBox(this);
    panZebra->setObjectName(QStringLiteral("panZebra"));
    coParallelPort = new QComboBox(panZebra);
    coParallelPort->setObjectName(QStringLiteral("coParallelPort"));
    // The item text itself, such as "LPT1", is what btnPrintClick hands on as the print target.
    for (int n = 1; n <= 10; ++n)
        coParallelPort->addItem(QStringLiteral("LPT") + QString::number(n));
    auto *label = new QLabel(QStringLiteral("&Parallel Port"), panZebra);
    label->setBuddy(coParallelPort);
    bindCombo(coParallelPort, kOptions, QStringLiteral("Parallel Port"));
    auto *zebraRow = new QHBoxLayout(panZebra);
    zebraRow->addWidget(label);
    zebraRow->addWidget(coParallelPort);
    zebraRow->addStretch();

    panBrother = new QGroupBox(this);
    panBrother->setObjectName(QStringLiteral("panBrother"));
    cbBrotherPrinter = new QComboBox(panBrother);
    cbBrotherPrinter->setObjectName(QStringLiteral("cbBrotherPrinter"));
    cbBrotherPrinter->setMinimumWidth(260);
    auto *brotherLabel = new QLabel(QStringLiteral("&Printer Name"), panBrother);
    brotherLabel->setBuddy(cbBrotherPrinter);
    // textActivated reports only a pick by the operator, so filling the list in refreshed does not
    // store a printer name.
    connect(cbBrotherPrinter, &QComboBox::textActivated, this, [this] { cbBrotherPrinterChange(); });
    auto *brotherRow = new QHBoxLayout(panBrother);
    brotherRow->addWidget(brotherLabel);
    brotherRow->addWidget(cbBrotherPrinter);
    brotherRow->addStretch();

    grpTemplates = new QGroupBox(QStringLiteral("Global Printing Templates"), this);
    grpTemplates->setObjectName(QStringLiteral("grpTemplates"));
    auto *grid = new QGridLayout;
    const char *which[2] = {"Pass", "Fail"};
    const char *templateCaptions[2] = {"Script PASS Template", "Script FAIL Template"};
    for (int w = 0; w < 2; ++w) {
        const QString suffix = QLatin1String(which[w]);
        // The suffix is captured by reference, which holds because the lambda is used only within
        // this pass of the loop. "btnBrowse" with "Pass" gives the object name btnBrowsePass.
        auto button = [this, &suffix](const char *name, const char *caption) {
            auto *b = new QPushButton(QLatin1String(caption), grpTemplates);
            b->setObjectName(QLatin1String(name) + suffix);
            return b;
        };
        edTemplate[size_t(w)] = new QLineEdit(grpTemplates);
        edTemplate[size_t(w)]->setObjectName(QStringLiteral("ed") + suffix + QStringLiteral("Template"));
        // The field shows a shortened path, which would not be a usable file name if it could be
        // edited.
        edTemplate[size_t(w)]->setReadOnly(true);
        // Lets eventFilter shorten the path again when the field changes its width.
        edTemplate[size_t(w)]->installEventFilter(this);
        btnBrowseTemplate[size_t(w)] = button("btnBrowse", "&Browse...");
        btnClear[size_t(w)] = button("btnClear", "Clear");
        btnEdit[size_t(w)] = button("btnEdit", "&Preview");
        btnPrint[size_t(w)] = button("btnPrint", "Print Now");
        const Which ww = Which(w);
        connect(btnBrowseTemplate[size_t(w)], &QPushButton::clicked, this, [this, ww] { btnBrowseTemplateClick(ww); });
        connect(btnClear[size_t(w)], &QPushButton::clicked, this, [this, ww] { btnClearClick(ww); });
        connect(btnEdit[size_t(w)], &QPushButton::clicked, this, [this, ww] { btnEditClick(ww); });
        connect(btnPrint[size_t(w)], &QPushButton::clicked, this, [this, ww] { btnPrintClick(ww); });
        grid->addWidget(new QLabel(QLatin1String(templateCaptions[w]), grpTemplates), w, 0);
        grid->addWidget(edTemplate[size_t(w)], w, 1);
        grid->addWidget(btnBrowseTemplate[size_t(w)], w, 2);
        grid->addWidget(btnClear[size_t(w)], w, 3);
        grid->addWidget(btnEdit[size_t(w)], w, 4);
        grid->addWidget(btnPrint[size_t(w)], w, 5);
    }
    grid->setColumnStretch(1, 1);
    auto *replacements = new QGroupBox(QStringLiteral("Test Replacements"), grpTemplates);
    frMacros = new TfraPrintingMacro(replacements);
    frMacros->setObjectName(QStringLiteral("frMacros"));
    // The section is fixed here once; the file it is read from is supplied at each refresh.
    frMacros->SetSection(QStringLiteral("Print Testing"));
    frMacros->SetTestPrinting(true);
    auto *replacementsLayout = new QVBoxLayout(replacements);
    replacementsLayout->addWidget(frMacros);
    auto *templatesLayout = new QVBoxLayout(grpTemplates);
    templatesLayout->addLayout(grid);
    templatesLayout->addWidget(replacements, 1);

    auto *panels = new QHBoxLayout;
    panels->addWidget(panZebra);
    panels->addWidget(panBrother);
    panels->addStretch();
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(kinds);
    layout->addLayout(panels);
    layout->addWidget(grpTemplates, 1);
    // Has to stay last, since it uses the panels, the buttons and the macro frame created above.
    EnablePrintingUI();
}

// Answers from the radio buttons, not from the model, so it reflects a click at once. Disabled is
// also the answer when neither of the other two is checked.
SetupPrinterTab::Kind SetupPrinterTab::printing() const
{
    if (radPrinting[Zebra]->isChecked())
        return Zebra;
    if (radPrinting[Brother]->isChecked())
        return Brother;
    return Disabled;
}

QString SetupPrinterTab::templateFile(Which which) const
{
    // Empty when no template is set.
    return edTemplate[size_t(which)]->toolTip();
}

// Stores the number of the kind, for example "1" for Zebra. The panels are updated afterwards
// because they depend on the checked button.
void SetupPrinterTab::radPrintingClick(Kind kind)
{
    write(kOptions, kPrinting, QString::number(int(kind)));
    EnablePrintingUI();
}

// Can be called at any time and as often as needed, as it derives everything from the current
// widgets and the disk. A template file that appears or disappears is noticed only at the next
// call.
void SetupPrinterTab::EnablePrintingUI()
{
    const Kind kind = printing();
    panZebra->setVisible(kind == Zebra);
    panBrother->setVisible(kind == Brother);
    grpTemplates->setVisible(kind != Disabled);
    for (int w = 0; w < 2; ++w) {
        const QString file = templateFile(Which(w));
        // Preview and print need a template that exists as a file; a folder of that name does not
        // count.
        const bool printable = kind != Disabled && !file.isEmpty() && QFileInfo(file).isFile();
        btnPrint[size_t(w)]->setEnabled(printable);
        btnEdit[size_t(w)]->setEnabled(printable);
    }
    frMacros->setEnabled(kind != Disabled);
}

void SetupPrinterTab::cbBrotherPrinterChange()
{
    write(kOptions, QStringLiteral("Brother Printer"), cbBrotherPrinter->currentText());
}

void SetupPrinterTab::showTemplateText(Which which)
{
    QLineEdit *edit = edTemplate[size_t(which)];
    // Leaves 8 pixels free: a field 200 wide gives the text 192. A field narrower than that gives
    // 0 and not a negative width.
    const int room = qMax(0, edit->contentsRect().width() - 8);
    // Cutting in the middle keeps the start of the path and the file name readable. The source is
    // the full path in the hint, so widening the field brings the text back.
    edit->setText(edit->fontMetrics().elidedText(edit->toolTip(), Qt::ElideMiddle, room));
}

void SetupPrinterTab::setTemplate(Which which, const QString &path)
{
    // The hint must be set first, because showTemplateText takes the path from there.
    edTemplate[size_t(which)]->setToolTip(path);
    showTemplateText(which);
}

void SetupPrinterTab::btnBrowseTemplateClick(Which which)
{
    OperatorPrompts::FileRequest request;
    request.folder = templateFile(Pass).isEmpty() ? QString() : QFileInfo(templateFile(Pass)).path();
    // The printer kinds use different template formats, so the kind checked now decides which
    // files are offered.
    if (printing() == Brother) {
        request.title = QStringLiteral("Select a Brother Printer Label Template file");
        request.defaultExtension = QStringLiteral("LBX");
        request.filter = QStringLiteral("Brother Printer Label Template Files (*.LBX)|*.LBX");
    } else {
        request.title = QStringLiteral("Select a Zebra Printer Template Text file");
        request.defaultExtension = QStringLiteral("TXT");
        request.filter = QStringLiteral("Text Files (*.TXT, *.CSV)|*.TXT;*.CSV");
    }
    const std::optional<QString> chosen = OperatorPrompts::instance().chooseFile(request);
    // Without a choice the template stays as it was and nothing is written.
    if (!chosen || chosen->isEmpty())
        return;
    // The field must hold the new path before EnablePrintingUI runs, which reads it back to test
    // the file.
    setTemplate(which, *chosen);
    write(kOptions, kTemplateKeys[which], *chosen);
    EnablePrintingUI();
}

void SetupPrinterTab::btnClearClick(Which which)
{
    setTemplate(which, QString());
    // The key is kept with an empty value. With no path left, EnablePrintingUI turns off preview
    // and print for this template.
    write(kOptions, kTemplateKeys[which], QString());
    EnablePrintingUI();
}

void SetupPrinterTab::btnEditClick(Which which)
{
    QString file = templateFile(which);
    // The file may have gone since the button was enabled, so it is tested again.
    if (file.isEmpty() || !QFileInfo(file).isFile())
        return;
    TfPromptProductionControlFile::Display(QStringLiteral("Preview Printing Template"), QString(), file, file,
                                           std::nullopt);
}

void SetupPrinterTab::btnPrintClick(Which which)
{
    OperatorPrompts &prompts = OperatorPrompts::instance();
    // Takes the replacements as the frame holds them at this moment.
    const MacroList macros = frMacros->State().MacroLines();
    const QString templ = templateFile(which);
    QString message;
    bool printed = false;
    QString target;
    LabelPrinting &labels = Jobs::of(host().engine()).labels;
    if (printing() == Brother) {
        target = cbBrotherPrinter->currentText();
        // The Brother routine may be unset. In that case printed stays false and the text set
        // below is shown as the reason.
        if (labels.BrotherPrint)
            printed = labels.BrotherPrint(0, target, templ, macros, message);
        else
            message = QStringLiteral("Brother printing is not available");
    } else {
        target = coParallelPort->currentText();
        printed = labels.ZebraPrint(0, target, templ, macros, message);
    }
    // Success names the target, as in "Sent test label successfully to LPT1"; failure shows the
    // reason left in message.
    if (printed)
        prompts.message((printing() == Brother ? BrotherPrintedText : ZebraSentText) + target,
                        OperatorPrompts::MessageType::Information, OperatorPrompts::Ok);
    else
        prompts.message(FailedText + message, OperatorPrompts::MessageType::Error, OperatorPrompts::Ok);
}

void SetupPrinterTab::refreshed()
{
    const SetupModel &m = model();
    const int kind = int(m.number(kOptions, kPrinting));
    // Any number other than 0 and 1 is shown as Brother: a stored 2 and a stored 7 look the same.
    // The stored number is not corrected here.
    const Kind shown = kind == Zebra ? Zebra : kind == Disabled ? Disabled : Brother;
    for (int k = 0; k < 3; ++k) {
        const QSignalBlocker blocker(radPrinting[size_t(k)]);
        // Qt does not let the checked button of an exclusive group be unchecked directly. The old
        // button is released when the call with true reaches the new one, so the order of the loop
        // does not matter.
        radPrinting[size_t(k)]->setChecked(k == int(shown));
    }
    {
        // Emptying, refilling and selecting would otherwise be signalled as changes although the
        // operator did nothing.
        const QSignalBlocker blocker(cbBrotherPrinter);
        const QStringList printers = host().installedPrinters();
        cbBrotherPrinter->clear();
        cbBrotherPrinter->addItems(printers);
        QString named = m.value(kOptions, QStringLiteral("Brother Printer"));
        // A stored name counts only while that printer is installed. Otherwise the default printer
        // is selected if it is installed, or else none. This changes the display only; the key
        // keeps its value until the operator picks a printer.
        if (named.isEmpty() || !printers.contains(named))
            named = printers.contains(DefaultBrotherPrinter) ? DefaultBrotherPrinter : QString();
        // A name that is not in the list gives -1, which leaves the box without a selection.
        cbBrotherPrinter->setCurrentIndex(cbBrotherPrinter->findText(named));
    }
    // With printing off the templates are not part of the configuration in use.
    for (int w = 0; w < 2; ++w)
        setTemplate(Which(w), shown == Disabled ? QString() : m.value(kOptions, kTemplateKeys[w]));
    // The file has to be set before ReadOptions, which loads the replacements from it. It is null
    // when no working copy is loaded.
    frMacros->SetIniFile(host().workingCopy());
    frMacros->ReadOptions();
    // Comes after the kind and the templates are in place, since both decide what is enabled.
    EnablePrintingUI();
}

// The shortened text follows the field's own width.
bool SetupPrinterTab::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::Resize)
        for (int w = 0; w < 2; ++w)
            if (watched == edTemplate[size_t(w)])
                showTemplateText(Which(w));
    // The event is passed on and not swallowed, so the field still handles its own resize.
    return SetupTab::eventFilter(watched, event);
}
