#pragma once
// Every question the program puts to the operator goes through OperatorPrompts: message
// boxes, a line of text, and the choice of a file. The Qt dialogs answer by default;
// tests install a scripted double so that no window ever waits for a click.

#include <QFlags>
#include <QString>

#include <optional>

class OperatorPrompts
{
public:
    enum class MessageType { Warning = 0, Error = 1, Information = 2, Confirmation = 3, Custom = 4 };

    enum Button : unsigned {
        Yes = 0x001,
        No = 0x002,
        Ok = 0x004,
        Cancel = 0x008,
        Abort = 0x010,
        Retry = 0x020,
        Ignore = 0x040,
        All = 0x080,
        NoToAll = 0x100,
        YesToAll = 0x200,
        Help = 0x400,
        Close = 0x800,
    };
    Q_DECLARE_FLAGS(Buttons, Button)

    // What a message box hands back: the number of the pressed button, as callers and
    // stored settings know them. A box closed without a button gives ResultCancel.
    enum Result : int {
        ResultNone = 0,
        ResultOk = 1,
        ResultCancel = 2,
        ResultAbort = 3,
        ResultRetry = 4,
        ResultIgnore = 5,
        ResultYes = 6,
        ResultNo = 7,
        ResultClose = 8,
        ResultHelp = 9,
        ResultAll = 12,
        ResultNoToAll = 13,
        ResultYesToAll = 14,
    };

    struct TextRequest
    {
        QString title;
        QString label;
        QString text; // shown first
        bool masked = false; // passwords: each character shown as '*'
    };

    struct FileRequest
    {
        QString title;
        QString folder;
        QString fileName;
        // "Description|*.EXT;*.EX2|Other|*.*", as the configuration and the scripts write it.
        QString filter;
        int filterIndex = 1; // from 1
        QString defaultExtension; // without the dot
        bool save = false;
        bool confirmOverwrite = false;
    };

    virtual ~OperatorPrompts() = default;

    virtual int message(const QString &text, MessageType type, Buttons buttons) = 0;
    // The text entered, or nothing when the operator cancelled.
    virtual std::optional<QString> askText(const TextRequest &request) = 0;
    // The chosen file's full path, or nothing when the operator cancelled.
    virtual std::optional<QString> chooseFile(const FileRequest &request) = 0;

    // The prompts in use: the installed ones, else the Qt dialogs.
    static OperatorPrompts &instance();
    // Installs prompts (nullptr restores the Qt dialogs); the caller keeps ownership.
    // Returns what was installed before, nullptr for the Qt dialogs.
    static OperatorPrompts *setInstance(OperatorPrompts *prompts);

    // The result a button gives, and the caption of a box of the type.
    static int resultOf(Button button);
    static QString captionFor(MessageType type);
    // A filter in the "Description|patterns|..." form turned into Qt's form. Patterns are
    // offered in both letter cases: names on this system are case-sensitive.
    static QString qtFilter(const QString &filter);
};

Q_DECLARE_OPERATORS_FOR_FLAGS(OperatorPrompts::Buttons)
