#pragma once
// The channels' state pictures: the built-in table of captions and file names, and the
// loading of a station's own pictures.

#include <QImage>
#include <QList>
#include <QString>

#include <array>
#include <functional>

struct StateBitmap
{
    const char *caption;
    const char *file;
};

inline constexpr int StateBitmapCount = 18;
extern const std::array<StateBitmap, StateBitmapCount> DefaultStateBitmaps;

// TfPell::LoadBitmaps: the 18 pictures named by fileOf(index) (its default the table's file)
// from bitmapsPath, each cut or extended to 175 x 140. False, with the list cleared, when
// any of them cannot be read.
bool LoadBitmaps(const QString &bitmapsPath, const std::function<QString(int index, const QString &def)> &fileOf,
                 QList<QImage> &pictures);
