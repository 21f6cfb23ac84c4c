#pragma once
// TfAbout ("About.."): the product's picture or name, its version, the installed products
// and a contact text whose web addresses open in the browser. The main window opens it for
// Corvane; other windows and tools open the same dialog with their own name. Rules in
// AboutState.

#include "dialogs/AboutState.h"

#include <QDialog>

#include <functional>

class QFrame;
class QLabel;
class QPushButton;
class QTextBrowser;
class QTreeWidget;

class TfAbout : public QDialog
{
    Q_OBJECT

public:
    // sources: where the product list comes from; the version line is the running program's.
    TfAbout(const QString &name, const AboutSources &sources, QWidget *owner = nullptr);

    // Shows the dialog for name modally with the station's tools and database, then frees
    // it. libraryCount: device libraries the caller has loaded (0 shows none).
    static void Display(QWidget *owner, const QString &name, int libraryCount, Tdm *dm);

    // Fills lvProducts; runs as the dialog is shown.
    void GetInstalledProducts();

    int LibraryCount = 0;

    QFrame *panInfo = nullptr;
    QLabel *imCorvane = nullptr;
    QLabel *imVATools = nullptr;
    QLabel *labName = nullptr;
    QLabel *labVer = nullptr;
    QLabel *im = nullptr;
    QTreeWidget *lvProducts = nullptr;
    QTextBrowser *reContactUs = nullptr;
    QPushButton *btnOK = nullptr;

    // Shows text in "Contact us:", its web addresses as links.
    void SetContactText(const QString &text);
    // Opens a page the operator clicked (only https pages reach it); the browser by default.
    std::function<void(const QUrl &)> OpenUrl;

protected:
    void showEvent(QShowEvent *event) override;

private:
    AboutSources m_sources;
};
