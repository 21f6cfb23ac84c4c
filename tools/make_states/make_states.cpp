// Draws the 18 state pictures of the channel frame in both sizes as JPEG files:
// <out>/small/JPG_<n>.jpg (175 x 140) and <out>/large/JPG_<n>.jpg (360 x 385). Pictures
// 2(s-1) and 2(s-1)+1 are the two flash pictures of program state s; the stopped, database
// and barcode states show the same picture twice.

#include <QDir>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPainterPath>

#include <cstdio>

namespace {

struct Picture
{
    const char *caption;
    QColor background;
    int symbol; // see drawSymbol
    // Only symbols 1 and 2 change shape with this flag; the other flashing states differ by
    // background colour alone.
    bool alternate;
};

// The position in this table is the number in the file name, so the order is fixed: state 2 owns
// entries 2 and 3. main() counts to 18 on its own and must change with the table size.
const Picture kPictures[18] = {
    {"Programming Stopped", QColor(120, 120, 120), 0, false},
    {"Programming Stopped", QColor(120, 120, 120), 0, false},
    {"Waiting for Target", QColor(230, 180, 0), 1, false},
    {"Waiting for Target", QColor(230, 180, 0), 1, true},
    {"Now Programming", QColor(20, 90, 200), 2, false},
    {"Now Programming", QColor(20, 90, 200), 2, true},
    {"Programming Success", QColor(0, 150, 60), 3, false},
    {"Programming Success", QColor(0, 190, 90), 3, true},
    {"Programming Error", QColor(230, 110, 0), 4, false},
    {"Programming Error", QColor(250, 160, 60), 4, true},
    {"Fail", QColor(200, 0, 0), 5, false},
    {"Fail", QColor(245, 70, 70), 5, true},
    {"Comms Error", QColor(120, 40, 160), 6, false},
    {"Comms Error", QColor(160, 90, 200), 6, true},
    {"Wait for Database", QColor(0, 130, 140), 7, false},
    {"Wait for Database", QColor(0, 130, 140), 7, false},
    {"Barcode", QColor(60, 60, 60), 8, false},
    {"Barcode", QColor(60, 60, 60), 8, false},
};

void drawSymbol(QPainter &p, const QRectF &r, int symbol, bool alternate)
{
    const QPointF c = r.center();
    // Shapes are laid out from the centre in tenths of the shorter side, so one set of coordinates
    // serves both sizes. The small picture leaves 175 x 112 above its caption, making u 11.2; the
    // large one leaves 360 x 308, making it 30.8.
    const qreal u = std::min(r.width(), r.height()) / 10.0;
    // Default pen and brush; cases that need an outline, a thicker stroke or no stroke override
    // them.
    p.setPen(QPen(Qt::white, u * 0.9, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(Qt::white);
    switch (symbol) {
    case 0: // pause bars
        p.drawRect(QRectF(c.x() - 2.5 * u, c.y() - 3 * u, 1.6 * u, 6 * u));
        p.drawRect(QRectF(c.x() + 0.9 * u, c.y() - 3 * u, 1.6 * u, 6 * u));
        break;
    case 1: { // plug moving towards a socket
        // The shift carries the pin ends from 0.2u to 1.4u, just short of the socket's edge at
        // 1.8u, so flashing between the pictures looks like plugging in.
        const qreal shift = alternate ? 1.2 * u : 0;
        p.drawRect(QRectF(c.x() - 4 * u + shift, c.y() - 1.5 * u, 3 * u, 3 * u));
        p.drawLine(QPointF(c.x() - 1 * u + shift, c.y() - 0.8 * u), QPointF(c.x() + 0.2 * u + shift, c.y() - 0.8 * u));
        p.drawLine(QPointF(c.x() - 1 * u + shift, c.y() + 0.8 * u), QPointF(c.x() + 0.2 * u + shift, c.y() + 0.8 * u));
        p.setBrush(Qt::NoBrush);
        p.drawRect(QRectF(c.x() + 1.8 * u, c.y() - 2 * u, 2.4 * u, 4 * u));
        break;
    }
    case 2: { // progress bar
        p.setBrush(Qt::NoBrush);
        const QRectF bar(c.x() - 4 * u, c.y() - 1 * u, 8 * u, 2 * u);
        p.drawRect(bar);
        p.setBrush(Qt::white);
        // The filled part is 2.8u or 6u of the 8u bar, so the two pictures alternate between a low
        // and a high level.
        p.drawRect(QRectF(bar.x(), bar.y(), bar.width() * (alternate ? 0.75 : 0.35), bar.height()));
        break;
    }
    case 3: { // tick
        QPainterPath path;
        path.moveTo(c.x() - 3 * u, c.y());
        path.lineTo(c.x() - 1 * u, c.y() + 2.2 * u);
        path.lineTo(c.x() + 3.2 * u, c.y() - 2.6 * u);
        // drawPath() fills an open path as if it were closed, so a white brush would turn the tick
        // into a solid triangle.
        p.setBrush(Qt::NoBrush);
        p.setPen(QPen(Qt::white, u * 1.4, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        p.drawPath(path);
        break;
    }
    case 4: // exclamation mark
        p.drawLine(QPointF(c.x(), c.y() - 3 * u), QPointF(c.x(), c.y() + 0.8 * u));
        p.drawEllipse(c + QPointF(0, 2.5 * u), 0.6 * u, 0.6 * u);
        break;
    case 5: // cross
        p.setPen(QPen(Qt::white, u * 1.4, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(c + QPointF(-2.6 * u, -2.6 * u), c + QPointF(2.6 * u, 2.6 * u));
        p.drawLine(c + QPointF(2.6 * u, -2.6 * u), c + QPointF(-2.6 * u, 2.6 * u));
        break;
    case 6: // broken link
        p.setBrush(Qt::NoBrush);
        p.drawLine(c + QPointF(-4 * u, 0), c + QPointF(-1.2 * u, 0));
        p.drawLine(c + QPointF(1.2 * u, 0), c + QPointF(4 * u, 0));
        p.drawLine(c + QPointF(-0.6 * u, -1.8 * u), c + QPointF(0.6 * u, 1.8 * u));
        break;
    case 7: // database drum
        p.setBrush(Qt::NoBrush);
        // The lid's centre lies at -2.2u and the bottom arc's at +2.2u, exactly where the side
        // lines start and end.
        p.drawEllipse(QRectF(c.x() - 2.5 * u, c.y() - 3 * u, 5 * u, 1.6 * u));
        p.drawLine(QPointF(c.x() - 2.5 * u, c.y() - 2.2 * u), QPointF(c.x() - 2.5 * u, c.y() + 2.2 * u));
        p.drawLine(QPointF(c.x() + 2.5 * u, c.y() - 2.2 * u), QPointF(c.x() + 2.5 * u, c.y() + 2.2 * u));
        // Qt counts arc angles in sixteenths of a degree, anticlockwise from three o'clock.
        // Starting at 180 degrees and spanning 180 draws just the lower half, the drum's front
        // edge.
        p.drawArc(QRectF(c.x() - 2.5 * u, c.y() + 1.4 * u, 5 * u, 1.6 * u), 180 * 16, 180 * 16);
        break;
    case 8: { // bar code
        // An outline would widen each bar and close the narrow gaps.
        p.setPen(Qt::NoPen);
        const int widths[] = {1, 2, 1, 3, 1, 1, 2, 1, 3, 2, 1};
        qreal x = c.x() - 4 * u;
        // Even entries are bars and odd ones blank space, with 0.25u added after each. The widths
        // total 18, or 5.4u, and ten gaps add 2.5u, so the code runs from -4u to 3.9u, nearly
        // centred.
        for (int i = 0; i < 11; ++i) {
            const qreal w = widths[i] * u * 0.3;
            if (i % 2 == 0)
                p.drawRect(QRectF(x, c.y() - 2.5 * u, w, 5 * u));
            x += w + 0.25 * u;
        }
        break;
    }
    default:
        break;
    }
}

QImage drawPicture(const Picture &pic, QSize size)
{
    QImage img(size, QImage::Format_RGB32);
    img.fill(pic.background);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    // The bottom fifth is kept for the caption, 28 of 140 pixels or 77 of 385, and the symbol is
    // centred in the rest.
    const qreal captionHeight = size.height() * 0.2;
    drawSymbol(p, QRectF(0, 0, size.width(), size.height() - captionHeight), pic.symbol, pic.alternate);
    QFont f(QStringLiteral("DejaVu Sans"));
    // Starting size, cut to a whole number: 12 pixels for the small picture and 34 for the large.
    // The loop below lowers it but stops at 6, even if the caption is still too wide.
    f.setPixelSize(int(captionHeight * 0.45));
    f.setBold(true);
    // Long captions shrink until they fit the picture with a margin.
    while (f.pixelSize() > 6 && QFontMetricsF(f).horizontalAdvance(QString::fromLatin1(pic.caption)) > size.width() * 0.9)
        f.setPixelSize(f.pixelSize() - 1);
    p.setFont(f);
    p.setPen(Qt::white);
    p.drawText(QRectF(0, size.height() - captionHeight, size.width(), captionHeight * 0.9),
               Qt::AlignCenter, QString::fromLatin1(pic.caption));
    return img;
}

} // namespace

int main(int argc, char **argv)
{
    // Must come before the application object, which loads the platform plugin as it is
    // constructed. The offscreen plugin lets the tool run without a display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    // Read after the application object has removed the options Qt handles itself. The default
    // folder is relative to the working directory.
    const QString out = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("resources/states");
    const struct { const char *folder; QSize size; } sets[] = {{"small", {175, 140}}, {"large", {360, 385}}};
    for (const auto &set : sets) {
        const QString dir = out + QLatin1Char('/') + QLatin1String(set.folder);
        // Creates missing parent folders too and accepts one that exists; a folder that can't be
        // made shows up as a failed save below.
        QDir().mkpath(dir);
        for (int i = 0; i < 18; ++i) {
            const QString file = dir + QStringLiteral("/JPG_%1.jpg").arg(i);
            // The first failure ends the run with exit code 1, and pictures already written stay
            // on disk.
            if (!drawPicture(kPictures[i], set.size).save(file, "JPG", 90)) {
                std::fprintf(stderr, "cannot write %s\n", qPrintable(file));
                return 1;
            }
        }
    }
    return 0;
}
