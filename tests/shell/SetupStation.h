#pragma once
// A station with its setup dialog, made as the main window makes them: the dialog is
// refilled from the configuration after each load.

#include "StationRig.h"
#include "dialogs/Setup.h"
#include "shell/MainLoop.h"
#include "shell/SetupBinding.h"
#include "shell/Startup.h"

#include <QByteArray>
#include <QFile>
#include <QApplication>
#include <QComboBox>
#include <QFocusEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTest>

#include <memory>

namespace shelltest {

// A file's bytes; empty when it cannot be read.
inline QByteArray bytesOf(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Types text into the widget key by key as a keyboard does, any letter included (QTest's
// keyClicks sends Latin-1 letters only).
inline void typeKeys(QWidget *widget, const QString &text)
{
    for (const QChar c : text) {
        if (c == QLatin1Char('\n'))
            QTest::keyClick(widget, Qt::Key_Return);
        else if (c.unicode() < 0x80)
            QTest::keyClick(widget, char(c.unicode()));
        else
            QTest::sendKeyEvent(QTest::Click, widget, Qt::Key(c.toUpper().unicode()), QString(c), Qt::NoModifier);
    }
}

// Replaces a line's text as a user does: every key typed, then Return ends the edit.
inline void typeLine(QLineEdit *edit, const QString &text)
{
    edit->selectAll();
    typeKeys(edit, text);
    QTest::keyClick(edit, Qt::Key_Return);
}

// Replaces the text of a line, an editable list or a multi-line text as a user does, and
// ends the edit as the user would: Return in a line or a list, the focus leaving a
// multi-line text.
inline void editText(QWidget *control, const QString &text)
{
    if (auto *edit = qobject_cast<QLineEdit *>(control)) {
        typeLine(edit, text);
    } else if (auto *list = qobject_cast<QComboBox *>(control)) {
        typeLine(list->lineEdit(), text);
    } else if (auto *memo = qobject_cast<QPlainTextEdit *>(control)) {
        memo->selectAll();
        typeKeys(memo, text);
        QFocusEvent out(QEvent::FocusOut, Qt::TabFocusReason);
        QApplication::sendEvent(memo, &out);
    }
}

class SetupStation
{
public:
    ~SetupStation() { closeStation(); }

    // Loads the configuration the rig's Corvane.INI names; false when the load fails.
    bool startStation(const StationRig &rig, Tdm &dm)
    {
        closeStation();
        station = std::make_unique<Station>(dm, rig.dataFolder(), rig.programFolder());
        station->FormCreate({});
        station->timerStartup.stop();
        loop = std::make_unique<MainLoop>(*station);
        host = std::make_unique<StationSetup>(*station, *loop);
        setup = std::make_unique<TfSetup>(*host);
        station->onConfigurationLoaded = [this] { setup->refreshFromModel(station->SetupCaption); };
        return station->ReadData();
    }
    void closeStation()
    {
        setup.reset();
        host.reset();
        loop.reset();
        if (station)
            station->onConfigurationLoaded = nullptr;
        station.reset();
    }

    // The dialog's control of that object name, null when there is none of type W.
    template <class W>
    W *control(const char *name) const
    {
        return setup->findChild<W *>(QLatin1String(name));
    }

    std::unique_ptr<Station> station;
    std::unique_ptr<MainLoop> loop;
    std::unique_ptr<StationSetup> host;
    std::unique_ptr<TfSetup> setup;
};

} // namespace shelltest
