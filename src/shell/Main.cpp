#include "shell/Main.h"

#include <QLabel>

TfPell::TfPell(QWidget *parent) : QMainWindow(parent)
{
    setWindowTitle(QStringLiteral("Vantora Corvane"));
    auto *placeholder = new QLabel(this);
    placeholder->setAlignment(Qt::AlignCenter);
    setCentralWidget(placeholder);
    resize(1024, 700);
}

TfPell::~TfPell() = default;
