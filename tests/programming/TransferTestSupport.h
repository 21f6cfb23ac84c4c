#pragma once
// Small makers of test data for the memory transfer tests.

#include <QByteArray>
#include <QRandomGenerator>

#include <initializer_list>

inline QByteArray bytes(std::initializer_list<int> values)
{
    QByteArray out;
    for (int v : values)
        out.append(char(v));
    return out;
}

// An image of random bytes; with noBlank it holds no 0xFF, so that no block of it is blank
// by chance.
inline QByteArray randomImage(int size, quint32 seed, bool noBlank = true)
{
    QRandomGenerator random(seed);
    QByteArray image(size, '\0');
    for (char &b : image)
        b = char(random.bounded(0, noBlank ? 0xFF : 0x100));
    return image;
}
