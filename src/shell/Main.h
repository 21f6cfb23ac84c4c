#pragma once
// TfPell: the main window. It owns the script engine, the channel frames and the working
// configuration; the start-up, main loop and run control live in their own files.

#include <QMainWindow>

class TfPell : public QMainWindow
{
    Q_OBJECT

public:
    explicit TfPell(QWidget *parent = nullptr);
    ~TfPell() override;
};
