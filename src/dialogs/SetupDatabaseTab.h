#pragma once
// The "Database Options" tab of the setup dialog: the production database connection, shown
// in its parts, edited with the connection-string editor and tested, and the figures of
// ProgStatus.

#include "dialogs/SetupTab.h"

#include <functional>
#include <optional>

class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;

class SetupDatabaseTab : public SetupTab
{
    Q_OBJECT

public:
    static inline const QString Caption = QStringLiteral("Database Options");

    explicit SetupDatabaseTab(SetupHost &host, QWidget *parent = nullptr);

    // "&Setup...": the connection closes, the editor runs, and the string chosen (or, on
    // Cancel, the one in use) is written to the configuration and handed to the engine.
    void btnSetupClick();
    // Shows the parts of the dialog's connection string (the data module's when it has none).
    void DecodeConnection();
    void btnTestConnectionClick();
    // Fills the four figures; false when a read failed (after the error box).
    bool btnRefreshStatsClick();
    void btnLocateClick();
    void btnDBExplorerClick();
    void btnViewMACAddressesClick();

    // The connection-string editor; the new string on OK. Tests answer it.
    std::function<std::optional<QString>(const QString &)> editConnection;
    // Opens a folder in the file browser; false when that could not be started.
    std::function<bool(const QString &folder)> openFolder;

    QLineEdit *edProvider = nullptr;
    QLineEdit *edDataSource = nullptr;
    QLabel *labCatalog = nullptr;
    QLineEdit *edCatalog = nullptr;
    QRadioButton *radNTSecurity = nullptr;
    QRadioButton *radSpecificUser = nullptr;
    QLineEdit *edUserName = nullptr;
    QLineEdit *edPassword = nullptr;
    QLineEdit *edVersion = nullptr;
    QLineEdit *edRecordCount = nullptr;
    QLineEdit *edMaxId = nullptr;
    QLineEdit *edLastUpdate = nullptr;
    QPushButton *btnSetup = nullptr;
    QPushButton *btnTestConnection = nullptr;
    QPushButton *btnLocate = nullptr;
    QPushButton *btnDBExplorer = nullptr;
    QPushButton *btnViewMACAddresses = nullptr;
    QPushButton *btnRefreshStats = nullptr;

    // The data source's full path, as the field's hint holds it.
    QString dataSource() const { return m_dataSource; }

protected:
    void showEvent(QShowEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void refreshed() override;

private:
    void showDataSource();
    void blankConnection();

    // The connection string last chosen here; empty until then.
    QString m_connectionString;
    QString m_dataSource;
};
