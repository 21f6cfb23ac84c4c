#pragma once
// Every question the program puts to the operator goes through OperatorPrompts: message
// boxes, a line of text, the choice of a file, and the prompt windows of the script
// commands (one method each, with a request and an answer of its own). The Qt dialogs
// answer by default; tests install a scripted double so that no window ever waits for a
// click.

#include <QFlags>
#include <QString>

#include <optional>

class Tdm;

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

    // SHOWMESSAGE's question with a caption: a window titled caption, the machine name over
    // the text (plain, one paragraph a line; or an RTF document when isRTF) and two buttons.
    struct PassFailQuestion
    {
        QString caption;
        bool isRTF = false;
        QString text;
        QString machineName;
        QString passCaption;
        QString failCaption;
    };
    struct PassFailAnswer
    {
        // ResultOk for the pass button (Enter); ResultCancel for the fail button, Escape
        // and the close box.
        int result = ResultCancel;
    };

    // The manual test of MANUALTEST, or with okOnly the instructions of SHOWINSTRUCTIONS.
    struct ManualTestRequest
    {
        QString caption; // the test name
        bool okOnly = false; // only OK and ABORT, no comments
        QString text;
        bool isRTF = false;
        QString channelName;
        QString valueLabel;
        QString parameterName; // empty: no value is asked for
        // The value is checked only when both are above -1.
        double minimum = -1;
        double maximum = -1;
    };
    struct ManualTestAnswer
    {
        // ResultOk (PASS, OK, or VALIDATE with the value within its limits), ResultCancel
        // (FAIL, a value outside its limits, Escape or the close box), ResultAbort, or
        // ResultIgnore (SKIP).
        int result = ResultCancel;
        // What the value and comments boxes held when the window closed, whatever the result.
        QString value;
        QString comments;
    };

    // The data file prompt of a write command: the caption, the script and the prompt key
    // over the file proposed (the last choice), which the operator may keep, type over or
    // browse for with the file chooser described by browse.
    struct DataFileRequest
    {
        QString caption;
        QString scriptName;
        QString description;
        QString file;
        FileRequest browse;
    };

    virtual ~OperatorPrompts() = default;

    virtual int message(const QString &text, MessageType type, Buttons buttons) = 0;
    // The text entered, or nothing when the operator cancelled.
    virtual std::optional<QString> askText(const TextRequest &request) = 0;
    // The chosen file's full path, or nothing when the operator cancelled.
    virtual std::optional<QString> chooseFile(const FileRequest &request) = 0;
    // The prompt windows. Where nobody can answer one, the question is logged and counts
    // as the window's close box.
    virtual PassFailAnswer askPassFail(const PassFailQuestion &question);
    virtual ManualTestAnswer askManualTest(const ManualTestRequest &request);
    // The chosen data file, or nothing when the operator cancelled or left it empty. Where
    // no window of its own answers it, the file chooser does, opened on the proposed file.
    virtual std::optional<QString> askDataFile(const DataFileRequest &request);

    // PROMPTBARCODE's entry: the operator types or scans a barcode, which must meet the
    // rules before OK is taken; a rejected entry keeps the window open.
    struct BarcodeRequest
    {
        QString description;
        QString format = QStringLiteral("%s"); // the kept part's format (formatBarcode)
        QString value; // the entry's text when the window opens
        // Lengths and the part, counted from 1: below 1 is "not used".
        int finalLength = -1;
        int partLength = -1;
        int partStart = -1;
        int requiredLength = -1;
        // Given only when above -1; equal limits ask for that one value.
        qint64 maximum = -1;
        qint64 minimum = -1;
        QString type; // "HEX" or "INTEGER" (exact) check the characters and give a value
    };
    struct BarcodeAnswer
    {
        // ResultOk for an accepted entry, ResultCancel (Cancel, the close box), ResultAbort.
        int result = ResultCancel;
        // With ResultOk and an entry that was not blank: the formatted value and the entry
        // trimmed; otherwise the request's value and nothing.
        QString value;
        QString raw;
    };

    // PROMPTFORREPOSITORY's choice of the incremental source for a script parameter, from
    // the store in use: the registry store, or the Repository table of the data module.
    struct RepositoryRequest
    {
        QString parameterName;
        bool hexView = false;
        QString preselect; // the source chosen last time, "INC" and its number
        bool fromRegistry = true;
        Tdm *database = nullptr; // read when not fromRegistry
    };
    struct RepositoryAnswer
    {
        // Only OK with a source that has not reached its maximum chooses.
        bool chosen = false;
        QString choice;
    };

    virtual BarcodeAnswer askBarcode(const BarcodeRequest &request);
    virtual RepositoryAnswer askRepository(const RepositoryRequest &request);

    // The production control file window: a file's checked preview, and OK only for a file
    // without errors. With a chooser it picks a file (Browse); without one it only shows
    // initialFile (the Close button).
    struct ProductionControlFileRequest
    {
        QString caption;
        // Shown above the file; while it is set, a file need not name a script.
        QString scriptName;
        QString initialFile;
        std::optional<FileRequest> chooser;
    };
    // The accepted file's full path; nothing for Cancel, Close, the close box or a viewer.
    virtual std::optional<QString> askProductionControlFile(const ProductionControlFileRequest &request);

    // PROMPTFORNVRFILE's window and the frame's NVR parameter file row: the operator picks
    // an NVR parameter file (.NEF) and sees which parameters it imports. Browse (the chooser)
    // takes only a file in the chooser's folder, the script folder.
    struct NvrFileRequest
    {
        QString scriptName;
        QString initialFile; // offered first; OK only once a file that exists is shown
        FileRequest chooser;
    };
    // The accepted file's full path; nothing for Cancel or the close box.
    virtual std::optional<QString> askNvrFile(const NvrFileRequest &request);

    // PROMPTFORCOLLECTION's window: a project collection file (.BPC, through the chooser)
    // and a project in it. A remembered project is offered only when the remembered
    // collection holds it.
    struct CollectionRequest
    {
        QString caption;
        QString scriptName;
        QString collectionLabel; // over the collection and in the picker's caption
        QString projectLabel;
        QString collection; // remembered, either may be empty
        QString project;
        FileRequest chooser;
    };
    struct CollectionAnswer
    {
        QString collection; // full path
        QString project;
        bool operator==(const CollectionAnswer &) const = default;
    };
    // Nothing for Cancel, the close box, or a window left without both.
    virtual std::optional<CollectionAnswer> askCollection(const CollectionRequest &request);

    // PROMPTFORPROJECT's project picker over a collection file.
    struct ProjectRequest
    {
        QString caption;
        QString collection;
    };
    // The chosen project's unique id; nothing for Cancel or the close box.
    virtual std::optional<QString> askProject(const ProjectRequest &request);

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
