#pragma once
// GIF pictures: Qt reads them but cannot write them, so they are written here through
// giflib, the image reduced to a palette of at most 256 colours.
#include <QImage>
#include <QString>

namespace owc::gif {

// The image's colours reduced to at most maxColors (1..256): the palette and, per pixel
// row by row, its index into the palette.
struct Indexed {
    QList<QRgb> palette;
    QByteArray pixels;  // width * height indexes
    int width = 0;
    int height = 0;
};
Indexed quantize(const QImage& image, int maxColors = 256);

// The image as the bytes of a GIF file; empty when it cannot be made.
QByteArray encode(const QImage& image);

// Writes the image as a GIF file, replacing an older one whole; false (an older file kept as
// it was, no new one left behind, the reason in failure) when it cannot be written.
bool write(const QImage& image, const QString& fileName, QString* failure = nullptr);

}  // namespace owc::gif
