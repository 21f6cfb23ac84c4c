/*
 * Builds the About dialog: a picture or name with the program version on top, the installed
 * products in the middle and a contact text below. The constructor creates the widgets and fills
 * in everything except the product list, which is read each time the dialog is shown. Display
 * wraps construction, modal run and deletion in one call. Clicked links pass through a filter and
 * then the replaceable OpenUrl function. The decisions on picture, rows, contact HTML and
 * permitted links come from AboutState, while this code only applies them.
 */
#include "dialogs/About.h"

#include "dialogs/WaitCursor.h"
#include "platform/FileVersion.h"

#include <QDesktopServices>
#include <QFrame>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QTextBrowser>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <memory>

namespace {

// Plain text; SetContactText has it turned into HTML, so no markup belongs here.
const QString kContactText = QStringLiteral(
    "Vantora production programming tools.\n"
    "For support, contact your Vantora distributor. The latest software is on the download page "
    "that the Help menu of Corvane opens.");

// A word mark: the product's name in the program's colours on a white ground.
QPixmap wordMark(const QString &name, const QString &subtitle, const QColor &colour)
{
    // The drawing uses fixed coordinates on this 420 x 96 area: the badge spans x 8 to 72, and the
    // texts start at 88 and are 332 wide, ending at the right edge. A longer name or larger font
    // needs a wider pixmap.
    QPixmap picture(420, 96);
    picture.fill(Qt::white);
    QPainter painter(&picture);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(colour);
    painter.drawRoundedRect(QRectF(8, 16, 64, 64), 12, 12);
    painter.setPen(Qt::white);
    QFont mark(QStringLiteral("DejaVu Sans"), 30, QFont::Bold);
    painter.setFont(mark);
    // The badge shows the first letter of the name; an empty name leaves it blank. The white pen
    // set above is needed, since the badge is filled with the mark's colour.
    painter.drawText(QRectF(8, 16, 64, 64), Qt::AlignCenter, name.left(1));
    painter.setPen(colour);
    QFont title(QStringLiteral("DejaVu Sans"), 26, QFont::Bold);
    painter.setFont(title);
    painter.drawText(QRectF(88, 8, 332, 52), Qt::AlignLeft | Qt::AlignVCenter, name);
    painter.setPen(Qt::darkGray);
    QFont small(QStringLiteral("DejaVu Sans"), 10);
    painter.setFont(small);
    painter.drawText(QRectF(88, 58, 332, 28), Qt::AlignLeft | Qt::AlignVCenter, subtitle);
    return picture;
}

// The second picture: a programmer's outline beside the product list.
QPixmap programmerPicture()
{
    QPixmap picture(96, 96);
    // A new pixmap has undefined content; the transparent fill clears it and lets the dialog's
    // background show around the outline.
    picture.fill(Qt::transparent);
    QPainter painter(&picture);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(QColor(0x1f, 0x4e, 0x79), 3));
    painter.setBrush(QColor(0xdd, 0xe8, 0xf3));
    painter.drawRoundedRect(QRectF(14, 20, 68, 56), 6, 6);
    painter.setBrush(QColor(0x1f, 0x4e, 0x79));
    // Four pins on each long side, at x 22, 37, 52 and 67. The upper ones end at y 20, where the
    // body starts, and the lower ones begin at 76, where it ends (20 + 56).
    for (int i = 0; i < 4; ++i) {
        painter.drawRect(QRectF(22 + i * 15, 8, 6, 12));
        painter.drawRect(QRectF(22 + i * 15, 76, 6, 12));
    }
    painter.setBrush(QColor(0x2e, 0x9e, 0x4f));
    painter.setPen(Qt::NoPen);
    painter.drawEllipse(QPointF(70, 32), 5, 5);
    return picture;
}

} // namespace

// The sources are copied into the dialog, and their library count also into the public
// LibraryCount, which is the value that counts when the list is filled.
TfAbout::TfAbout(const QString &name, const AboutSources &sources, QWidget *owner)
    : QDialog(owner, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint), LibraryCount(sources.libraryCount),
      m_sources(sources)
{
    setObjectName(QStringLiteral("fAbout"));
    setWindowTitle(QStringLiteral("About.."));
    // Only a default: the click handler looks up OpenUrl at the time of the click, so a caller can
    // replace it after construction.
    OpenUrl = [](const QUrl &url) { QDesktopServices::openUrl(url); };

    panInfo = new QFrame(this);
    panInfo->setObjectName(QStringLiteral("panInfo"));
    // Without this a child widget does not paint its own background, and the white Window colour
    // set below would have no effect.
    panInfo->setAutoFillBackground(true);
    QPalette white = panInfo->palette();
    white.setColor(QPalette::Window, Qt::white);
    white.setColor(QPalette::WindowText, Qt::black);
    panInfo->setPalette(white);
    panInfo->setFrameShape(QFrame::StyledPanel);

    imCorvane = new QLabel(panInfo);
    imCorvane->setObjectName(QStringLiteral("imCorvane"));
    imCorvane->setPixmap(wordMark(QStringLiteral("Corvane"), QStringLiteral("Production line programming station"),
                                  QColor(0x1f, 0x4e, 0x79)));
    imVATools = new QLabel(panInfo);
    imVATools->setObjectName(QStringLiteral("imVATools"));
    imVATools->setPixmap(wordMark(QStringLiteral("Vantora"), QStringLiteral("Development Suite"),
                                  QColor(0x7a, 0x2e, 0x8e)));
    labName = new QLabel(name, panInfo);
    labName->setObjectName(QStringLiteral("labName"));
    QFont large = labName->font();
    large.setPointSize(24);
    large.setBold(true);
    labName->setFont(large);
    labName->setAlignment(Qt::AlignCenter);
    labName->setWordWrap(true);
    labName->setMinimumHeight(96);
    for (QLabel *picture : {imCorvane, imVATools})
        picture->setAlignment(Qt::AlignCenter);

    labVer = new QLabel(FileVersion::programVersionText(), panInfo);
    labVer->setObjectName(QStringLiteral("labVer"));
    labVer->setAlignment(Qt::AlignRight | Qt::AlignVCenter);

    // Both pictures and the name label exist in each dialog; this choice makes at most one of them
    // visible, and hidden widgets take no space in the layout.
    const AboutState::Picture shown = AboutState::pictureFor(name);
    imCorvane->setVisible(shown == AboutState::Picture::Corvane);
    imVATools->setVisible(shown == AboutState::Picture::VATools);
    labName->setVisible(shown == AboutState::Picture::Name);

    auto *infoLayout = new QVBoxLayout(panInfo);
    infoLayout->addWidget(imCorvane);
    infoLayout->addWidget(imVATools);
    infoLayout->addWidget(labName);
    infoLayout->addWidget(labVer);

    im = new QLabel(this);
    im->setObjectName(QStringLiteral("im"));
    im->setPixmap(programmerPicture());
    im->setAlignment(Qt::AlignHCenter | Qt::AlignTop);

    lvProducts = new QTreeWidget(this);
    lvProducts->setObjectName(QStringLiteral("lvProducts"));
    lvProducts->setRootIsDecorated(false);
    lvProducts->setSelectionBehavior(QAbstractItemView::SelectRows);
    lvProducts->setEditTriggers(QAbstractItemView::NoEditTriggers);
    lvProducts->setHeaderLabels({QStringLiteral("Name"), QStringLiteral("Version"), QStringLiteral("Location")});
    lvProducts->setColumnWidth(0, 130);
    lvProducts->setColumnWidth(1, 245);
    lvProducts->setColumnWidth(2, 250);
    // The sum of the three column widths plus 24 pixels, 649 in total; adjust it together with the
    // widths above.
    lvProducts->setMinimumSize(130 + 245 + 250 + 24, 170);

    reContactUs = new QTextBrowser(this);
    reContactUs->setObjectName(QStringLiteral("reContactUs"));
    reContactUs->setReadOnly(true);
    // Otherwise QTextBrowser would follow a clicked link itself and replace the contact text; with
    // this off it only emits anchorClicked.
    reContactUs->setOpenLinks(false);
    reContactUs->setMaximumHeight(80);
    // The filter comes first, so a refused address does not reach OpenUrl. The second test matters
    // because calling an empty std::function throws.
    connect(reContactUs, &QTextBrowser::anchorClicked, this, [this](const QUrl &url) {
        if (AboutState::mayOpen(url) && OpenUrl)
            OpenUrl(url);
    });
    SetContactText(kContactText);

    btnOK = new QPushButton(QStringLiteral("&OK"), this);
    btnOK->setObjectName(QStringLiteral("btnOK"));
    btnOK->setDefault(true);
    // accept() ends the event loop started by exec() in Display.
    connect(btnOK, &QPushButton::clicked, this, &QDialog::accept);

    auto *productsLabel = new QLabel(QStringLiteral("Installed products:"), this);
    auto *contactLabel = new QLabel(QStringLiteral("Contact us:"), this);

    auto *products = new QVBoxLayout;
    products->addWidget(productsLabel);
    products->addWidget(lvProducts);
    products->addWidget(contactLabel);
    products->addWidget(reContactUs);
    auto *middle = new QHBoxLayout;
    middle->addWidget(im);
    middle->addLayout(products, 1);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(btnOK);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(panInfo);
    layout->addLayout(middle, 1);
    layout->addLayout(buttons);
}

// Replaces the whole contact text; the conversion to HTML, links included, happens in
// AboutState::contactHtml.
void TfAbout::SetContactText(const QString &text)
{
    reContactUs->setHtml(AboutState::contactHtml(text));
}

void TfAbout::Display(QWidget *owner, const QString &name, int libraryCount, Tdm *dm)
{
    // The unique_ptr deletes the dialog as soon as exec() returns. Having an owner is no conflict:
    // a QObject removes itself from its parent when destroyed, so it is not deleted twice.
    const auto form = std::make_unique<TfAbout>(name, AboutSources::fromSystem(dm, libraryCount), owner);
    form->exec();
}

void TfAbout::GetInstalledProducts()
{
    // Shows the wait cursor until the function returns, as collecting the versions may take a
    // moment.
    const WaitCursor hourglass;
    // Deletes the rows of an earlier run, so showing the dialog again does not list products
    // twice.
    lvProducts->clear();
    // LibraryCount is public and may have changed since construction, so it is copied into the
    // sources on each run.
    m_sources.libraryCount = LibraryCount;
    // The tree is passed as parent, so each item is added to it and owned by it; nothing has to be
    // deleted here.
    for (const AboutRow &row : AboutState::GetInstalledProducts(m_sources))
        new QTreeWidgetItem(lvProducts, {row.name, row.version, row.location});
    // A name wider than its column is shown whole rather than cut.
    lvProducts->resizeColumnToContents(0);
    // 130 stays the minimum: contents needing 90 pixels leave the column at 130, while contents
    // needing 200 widen it to 200.
    lvProducts->setColumnWidth(0, qMax(130, lvProducts->columnWidth(0)));
}

// Filling the list here rather than in the constructor means it reflects the state at the moment
// of showing, and a dialog that is built but not shown does no lookup.
void TfAbout::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    GetInstalledProducts();
}
