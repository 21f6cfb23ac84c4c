#include "dialogs/MarlowDialog.h"

#include "dialogs/PromptRichText.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QTextEdit>
#include <QVBoxLayout>

#include <memory>

TfMarlowDialog *fMarlowDialog = nullptr;

TfMarlowDialog::TfMarlowDialog() : PromptWindow(QStringLiteral("fMarlowDialog"))
{
    labChannelName = createChannelName(this);
    auto *panMessage = new QWidget(this);
    panMessage->setObjectName(QStringLiteral("panMessage"));
    rve = createMessageView(panMessage);
    auto *message = new QVBoxLayout(panMessage);
    message->setContentsMargins(8, 8, 8, 8);
    message->addWidget(rve);

    auto *panButtons = new QWidget(this);
    panButtons->setObjectName(QStringLiteral("panButtons"));
    btnPass = new QPushButton(QStringLiteral("PASS"), panButtons);
    btnPass->setObjectName(QStringLiteral("btnPass"));
    btnPass->setDefault(true);
    btnFail = new QPushButton(QStringLiteral("FAIL"), panButtons);
    btnFail->setObjectName(QStringLiteral("btnFail"));
    btnFail->setToolTip(QStringLiteral("Test has Failed and proceed to the next Test"));
    auto *buttons = new QHBoxLayout(panButtons);
    buttons->setContentsMargins(8, 4, 8, 8);
    buttons->addStretch();
    for (QPushButton *b : {btnPass, btnFail}) {
        b->setMinimumSize(100, 33);
        buttons->addWidget(b);
    }
    connect(btnPass, &QPushButton::clicked, this, [this] { done(OperatorPrompts::ResultOk); });
    connect(btnFail, &QPushButton::clicked, this, [this] { done(OperatorPrompts::ResultCancel); });

    auto *page = new QVBoxLayout(this);
    page->setContentsMargins(0, 0, 0, 0);
    page->setSpacing(0);
    auto *top = new QHBoxLayout;
    top->setContentsMargins(12, 8, 12, 0);
    top->addWidget(labChannelName);
    page->addLayout(top);
    page->addWidget(panMessage, 1);
    page->addWidget(panButtons);

    setMinimumSize(564, 548);
    resize(564, 548);
    btnPass->setFocus();
}

void TfMarlowDialog::fill(const OperatorPrompts::PassFailQuestion &question)
{
    setWindowTitle(question.caption);
    labChannelName->setText(question.machineName);
    btnPass->setText(question.passCaption);
    btnFail->setText(question.failCaption);
    const QString error = PromptRichText::load(*rve->document(), question.text, question.isRTF);
    if (!error.isEmpty())
        qCWarning(lcDialogs).noquote() << "message" << question.caption << "not shown as RTF:" << error;
}

int TfMarlowDialog::Display(const OperatorPrompts::PassFailQuestion &question)
{
    const auto form = std::make_unique<TfMarlowDialog>();
    const PromptInstance<TfMarlowDialog> instance(fMarlowDialog, *form);
    form->fill(question);
    return form->showModal();
}
