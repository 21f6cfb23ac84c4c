/*
 * Builds a modal pass/fail question and returns the button's result code to the caller. Each
 * Display call makes its own window, fills it from the question and blocks in showModal until a
 * button's done() or a close ends it.
 */
#include "dialogs/MarlowDialog.h"

#include <QLabel>
#include <QPushButton>
#include <QTextEdit>
#include <QVBoxLayout>

#include <memory>

TfMarlowDialog *fMarlowDialog = nullptr;

TfMarlowDialog::TfMarlowDialog() : PromptWindow(QStringLiteral("fMarlowDialog"))
{
    QVBoxLayout *page = createMessagePage(labChannelName, rve);
    btnPass = createButton(QStringLiteral("PASS"), "btnPass");
    btnPass->setDefault(true);
    btnFail = createButton(QStringLiteral("FAIL"), "btnFail", QStringLiteral("Test has Failed and proceed to the next Test"));
    connect(btnPass, &QPushButton::clicked, this, [this] { done(OperatorPrompts::ResultOk); });
    connect(btnFail, &QPushButton::clicked, this, [this] { done(OperatorPrompts::ResultCancel); });
    page->addWidget(createButtonPanel({btnPass, btnFail}));

    setMinimumSize(564, 548);
    resize(564, 548);
    btnPass->setFocus();
}

// Replaces the PASS and FAIL captions set by the constructor with those of the question, so it
// must run before the window is shown.
void TfMarlowDialog::fill(const OperatorPrompts::PassFailQuestion &question)
{
    setWindowTitle(question.caption);
    labChannelName->setText(question.machineName);
    btnPass->setText(question.passCaption);
    btnFail->setText(question.failCaption);
    showMessage(rve, question.text, question.isRTF);
}

int TfMarlowDialog::Display(const OperatorPrompts::PassFailQuestion &question)
{
    const auto form = std::make_unique<TfMarlowDialog>();
    // Declared after the form, so it is destroyed first, while the window that fMarlowDialog
    // refers to still exists.
    const PromptInstance<TfMarlowDialog> instance(fMarlowDialog, *form);
    form->fill(question);
    return form->showModal();
}
