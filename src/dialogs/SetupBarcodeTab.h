#pragma once
// The "Barcode Scanning" tab of the setup dialog: barcodes from the Vantora Barcode
// Multiplexer (read through the programmers) or from a scanner of another make (RS-232 on
// its own port, or USB), and a test read of either.

#include "dialogs/SetupTab.h"

class QGroupBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QRadioButton;
class QSpinBox;
class TBrixScript;

class SetupBarcodeTab : public SetupTab
{
    Q_OBJECT

public:
    static inline const QString Caption = QStringLiteral("Barcode Scanning");
    // The multiplexer read for a test channel: the multiplexer's address and its input.
    struct MuxTarget
    {
        QChar address;
        int port;
    };
    static MuxTarget muxTarget(int channel, const QString &address1, const QString &address2);
    // One test read: through the engine's USB scanner with its id, or through the link from
    // the multiplexer input of the test channel.
    static bool TestRead(TBrixScript &engine, bool usb, const QString &scannerId, int channel,
                         const QString &address1, const QString &address2, QString &value, QString &reason);

    explicit SetupBarcodeTab(SetupHost &host, QWidget *parent = nullptr);

    void EnableBarcodeScanning(bool on);
    void applyShowRules() override;
    // The scanner list filled with the stored definitions' names, keeping the choice.
    void fillScannerList();
    void sbtnEditBarcodeClick();
    // Both "&Test" buttons.
    void btnTestMultiPlexerClick();

    QCheckBox *chBarcode = nullptr;
    QSpinBox *seScanRetries = nullptr;
    QRadioButton *radMultiPlexer = nullptr;
    QRadioButton *radThirdParty = nullptr;
    QGroupBox *gbOptions = nullptr;
    QGroupBox *gbMultiPlexer = nullptr;
    QLineEdit *edAddress1 = nullptr;
    QLineEdit *edAddress2 = nullptr;
    QSpinBox *seChannel = nullptr;
    QPushButton *btnTestMultiPlexer = nullptr;
    QLabel *labScanner = nullptr;
    QListWidget *lbScanner = nullptr;
    QPushButton *sbtnEditBarcode = nullptr;
    QLabel *labPort = nullptr;
    QComboBox *cbPort2 = nullptr;
    QLabel *labTimeout = nullptr;
    QSpinBox *seTimeout2 = nullptr;
    QPushButton *btnTestScanner = nullptr;
    QLabel *labScannerID = nullptr;
    QLineEdit *edScannerID = nullptr;
    QLabel *labWaiting = nullptr;

signals:
    // The most programmers the barcode choice allows (1 with a third-party scanner, else 32).
    void programmerLimitChanged(int maximum);

protected:
    void refreshed() override;

private:
    void chBarcodeClick();
    bool usbChosen() const;

    std::vector<QWidget *> m_muxControls;
};
