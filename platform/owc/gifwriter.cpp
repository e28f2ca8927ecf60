// GIF output through giflib, with a median-cut palette for images of many colours.
#include "gifwriter.h"

#include "platform/win/filewrite.h"

#include <QHash>

#include <gif_lib.h>

#include <algorithm>
#include <array>
#include <vector>

namespace owc::gif {

namespace {

// Colours are reduced to 5 bits per channel before the palette is cut.
constexpr int kBits = 5;
// kLevels is 32 levels per channel, so the histogram has 32 × 32 × 32 = 32768 bins.
constexpr int kLevels = 1 << kBits;
// Packs the top 5 bits of each channel into a 15-bit bin, red highest: qRgb(255, 128, 0) gives red
// 31, green 16, blue 0, so bin (31 << 10) | (16 << 5) | 0 = 32256.
int binOf(QRgb c)
{
    return ((qRed(c) >> (8 - kBits)) << (2 * kBits)) | ((qGreen(c) >> (8 - kBits)) << kBits) |
           (qBlue(c) >> (8 - kBits));
}
// Undoes binOf for one channel: bin 32256 gives (32256 >> 10) & 31 = 31 for red and (32256 >> 5) &
// 31 = 16 for green.
int channelOfBin(int bin, int channel)  // 0 red, 1 green, 2 blue; in 0..kLevels-1
{
    return (bin >> (kBits * (2 - channel))) & (kLevels - 1);
}

// One non-empty histogram bin: its 15-bit index, how many pixels fell in it, and their full 8-bit
// channel sums, so a palette colour can be their exact mean rather than the bin's centre.
struct Entry {
    int bin;
    qint64 count;
    qint64 sum[3];  // the channel sums (8-bit) of the pixels in the bin
};

// A median-cut box owns the half-open slice [begin, end) of the entry list; sorting only ever
// reorders inside one box's slice, so boxes stay disjoint and together cover every entry. range is
// the widest channel span in 5-bit levels and weight the box's pixel count, both set by measure.
struct Box {
    int begin;  // into the entry list
    int end;
    int widestChannel = 0;
    int range = 0;
    qint64 weight = 0;
};

// Finds each channel's lowest and highest level over the box's entries and keeps the channel with
// the largest span; on equal spans the lower channel index wins, because only a strictly larger
// span replaces it. Also sums the pixel counts into weight.
void measure(Box& box, const std::vector<Entry>& entries)
{
    int lo[3] = {kLevels, kLevels, kLevels};
    int hi[3] = {-1, -1, -1};
    box.weight = 0;
    for (int i = box.begin; i < box.end; ++i) {
        for (int c = 0; c < 3; ++c) {
            const int v = channelOfBin(entries[size_t(i)].bin, c);
            lo[c] = std::min(lo[c], v);
            hi[c] = std::max(hi[c], v);
        }
        box.weight += entries[size_t(i)].count;
    }
    box.range = -1;
    for (int c = 0; c < 3; ++c) {
        if (hi[c] - lo[c] > box.range) {
            box.range = hi[c] - lo[c];
            box.widestChannel = c;
        }
    }
}

// Returns an RGB32 image, so callers can read every scan line as QRgb values. Pixels with alpha
// are blended over white, v' = (v·a + 255·(255 − a)) / 255: fully transparent becomes white, and v
// = 0 at a = 128 becomes 127.
QImage opaque(const QImage& image)
{
    if (!image.hasAlphaChannel())
        return image.convertToFormat(QImage::Format_RGB32);
    QImage out(image.size(), QImage::Format_RGB32);
    out.fill(Qt::white);
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QRgb c = image.pixel(x, y);
            const int a = qAlpha(c);
            auto blend = [a](int v) { return (v * a + 255 * (255 - a)) / 255; };
            out.setPixel(x, y, qRgb(blend(qRed(c)), blend(qGreen(c)), blend(qBlue(c))));
        }
    return out;
}

// giflib output callback: appends each block to the QByteArray given to EGifOpen as user data and
// reports the whole length as written.
int appendBytes(GifFileType* gif, const GifByteType* data, int length)
{
    static_cast<QByteArray*>(gif->UserData)->append(reinterpret_cast<const char*>(data), length);
    return length;
}

}  // namespace

// Tries an exact palette first and falls back to median cut only when the image has more distinct
// colours than maxColors.
Indexed quantize(const QImage& source, int maxColors)
{
    // Out-of-range requests are pulled into 1..256, e.g. 0 becomes 1 and 1000 becomes 256, so
    // every index fits in one byte.
    maxColors = std::clamp(maxColors, 1, 256);
    Indexed out;
    if (source.isNull())
        return out;
    const QImage image = opaque(source);
    out.width = image.width();
    out.height = image.height();
    // qsizetype keeps width × height from overflowing int before the resize.
    out.pixels.resize(qsizetype(out.width) * out.height);

    // Few colours: an exact palette.
    QHash<QRgb, int> exact;
    // The outer condition stops the scan once the map holds maxColors + 1 entries; the break below
    // only leaves the current row.
    for (int y = 0; y < image.height() && exact.size() <= maxColors; ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            // The alpha byte is forced to 0xff so one colour always hashes to one key.
            const QRgb c = line[x] | 0xff000000u;
            if (!exact.contains(c)) {
                if (exact.size() == maxColors) {
                    // The sentinel pushes the size to maxColors + 1, which the test below reads as
                    // overflow.
                    exact.insert(c, -1);  // one too many: give up on the exact palette
                    break;
                }
                const int index = int(exact.size());
                exact.insert(c, index);
                out.palette << c;
            }
        }
    }
    if (exact.size() <= maxColors) {
        for (int y = 0; y < image.height(); ++y) {
            const auto* line = reinterpret_cast<const QRgb*>(image.constScanLine(y));
            for (int x = 0; x < image.width(); ++x)
                out.pixels[qsizetype(y) * out.width + x] = char(exact.value(line[x] | 0xff000000u));
        }
        return out;
    }

    // Median cut over a histogram of 15-bit colours.
    out.palette.clear();
    std::vector<qint64> counts(size_t(kLevels * kLevels * kLevels), 0);
    std::vector<std::array<qint64, 3>> sums(counts.size(), {0, 0, 0});
    for (int y = 0; y < image.height(); ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            const int b = binOf(line[x]);
            ++counts[size_t(b)];
            sums[size_t(b)][0] += qRed(line[x]);
            sums[size_t(b)][1] += qGreen(line[x]);
            sums[size_t(b)][2] += qBlue(line[x]);
        }
    }
    // Only occupied bins become entries, so the cut works on at most 32768 entries whatever the
    // image size.
    std::vector<Entry> entries;
    for (size_t b = 0; b < counts.size(); ++b)
        if (counts[b] > 0)
            entries.push_back({int(b), counts[b], {sums[b][0], sums[b][1], sums[b][2]}});

    // One box spanning all entries; each pass splits one box in two until there are maxColors
    // boxes or none can be split.
    std::vector<Box> boxes{{0, int(entries.size())}};
    measure(boxes.front(), entries);
    while (int(boxes.size()) < maxColors) {
        // Split the box with the widest colour range, the heavier one on a tie.
        int pick = -1;
        for (int i = 0; i < int(boxes.size()); ++i) {
            const Box& b = boxes[size_t(i)];
            if (b.end - b.begin < 2 || b.range <= 0)
                continue;
            if (pick < 0 || b.range > boxes[size_t(pick)].range ||
                (b.range == boxes[size_t(pick)].range && b.weight > boxes[size_t(pick)].weight))
                pick = i;
        }
        // Every box is down to one bin, so the image has fewer bins than maxColors and the palette
        // stays shorter.
        if (pick < 0)
            break;
        // A copy, because the vector is written and grows below.
        Box box = boxes[size_t(pick)];
        const int channel = box.widestChannel;
        std::sort(entries.begin() + box.begin, entries.begin() + box.end,
                  [channel](const Entry& a, const Entry& b) {
                      return channelOfBin(a.bin, channel) < channelOfBin(b.bin, channel);
                  });
        // Walks the sorted entries until half the pixel weight is reached; the loop stops before
        // the last entry, so both halves keep at least one entry. With counts 5, 1, 1, 1 the
        // weight is 8, half is 4, the first entry already reaches it, and cut = begin + 1 leaves
        // the heavy bin alone.
        qint64 half = box.weight / 2, running = 0;
        int cut = box.begin + 1;
        for (int i = box.begin; i < box.end - 1; ++i) {
            running += entries[size_t(i)].count;
            cut = i + 1;
            if (running >= half)
                break;
        }
        Box first{box.begin, cut}, second{cut, box.end};
        measure(first, entries);
        measure(second, entries);
        // The first half replaces the split box in place and the second goes to the end; box
        // indices become palette indices.
        boxes[size_t(pick)] = first;
        boxes.push_back(second);
    }

    // Maps each bin to its box; bins with no pixels keep 0 and are never looked up.
    std::vector<int> indexOfBin(counts.size(), 0);
    for (size_t i = 0; i < boxes.size(); ++i) {
        qint64 total = 0, s[3] = {0, 0, 0};
        for (int e = boxes[i].begin; e < boxes[i].end; ++e) {
            const Entry& entry = entries[size_t(e)];
            total += entry.count;
            for (int c = 0; c < 3; ++c)
                s[c] += entry.sum[c];
            indexOfBin[size_t(entry.bin)] = int(i);
        }
        // Guards the division; the box's palette entry is the mean of the real 8-bit colours in
        // it.
        total = std::max<qint64>(total, 1);
        out.palette << qRgb(int(s[0] / total), int(s[1] / total), int(s[2] / total));
    }
    for (int y = 0; y < image.height(); ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        for (int x = 0; x < image.width(); ++x)
            out.pixels[qsizetype(y) * out.width + x] = char(indexOfBin[size_t(binOf(line[x]))]);
    }
    return out;
}

QByteArray encode(const QImage& image)
{
    // GIF stores width and height in 16 bits, so larger images produce no bytes.
    if (image.isNull() || image.width() > 65535 || image.height() > 65535)
        return {};
    const Indexed indexed = quantize(image, 256);

    // A GIF colour table holds a power of two entries, at least 2: 3 colours give bits = 2 (4
    // entries), 200 give 8 (256), and 1 gives 1 (2).
    int bits = 1;
    while ((1 << bits) < indexed.palette.size())
        ++bits;
    ColorMapObject* map = GifMakeMapObject(1 << bits, nullptr);
    if (!map)
        return {};
    for (int i = 0; i < map->ColorCount; ++i) {
        // Slots past the palette are padded with black; no pixel index points at them.
        const QRgb c = i < indexed.palette.size() ? indexed.palette[i] : qRgb(0, 0, 0);
        map->Colors[i] = GifColorType{GifByteType(qRed(c)), GifByteType(qGreen(c)), GifByteType(qBlue(c))};
    }

    QByteArray bytes;
    int error = 0;
    // Output goes into bytes through appendBytes; nothing touches the disk here.
    GifFileType* gif = EGifOpen(&bytes, appendBytes, &error);
    if (!gif) {
        GifFreeMapObject(map);
        return {};
    }
    // Screen and image both take the full size, with the global map and no local one; the image is
    // non-interlaced and written one row per EGifPutLine.
    bool ok = EGifPutScreenDesc(gif, indexed.width, indexed.height, bits, 0, map) == GIF_OK &&
              EGifPutImageDesc(gif, 0, 0, indexed.width, indexed.height, false, nullptr) == GIF_OK;
    // EGifPutLine takes a non-const pixel pointer, so each row is first copied into this writable
    // buffer.
    QByteArray row(indexed.width, '\0');
    for (int y = 0; ok && y < indexed.height; ++y) {
        std::copy_n(indexed.pixels.constData() + qsizetype(y) * indexed.width, indexed.width, row.data());
        ok = EGifPutLine(gif, reinterpret_cast<GifPixelType*>(row.data()), indexed.width) == GIF_OK;
    }
    // Closing writes the trailer and frees the file structure (and the colour map copy it holds).
    ok = EGifCloseFile(gif, &error) == GIF_OK && ok;
    // The map built here stays owned by this function and is freed on each path after it was made.
    GifFreeMapObject(map);
    // A failure at any step, closing included, yields an empty result.
    return ok ? bytes : QByteArray();
}

bool write(const QImage& image, const QString& fileName, QString* failure)
{
    // An empty file name is reported with the same message as an image that cannot be encoded.
    const QByteArray bytes = fileName.isEmpty() ? QByteArray() : encode(image);
    if (bytes.isEmpty()) {
        if (failure)
            *failure = QStringLiteral("The picture cannot be made.");
        return false;
    }
    // The result is unset on success; when set, its text becomes the failure message.
    const auto failed = win::tryWriteFile(fileName, bytes);
    if (failed && failure)
        *failure = failed->text();
    return !failed;
}

}  // namespace owc::gif
