/*
 * Decodes TGA bytes into a TgaImage with red first and the bottom row first. The loader checks the
 * header, then checks that the claimed size is plausible, then allocates, unpacks, swaps channels
 * and flips rows if needed. Failures after the null check are reported through the record's
 * status, so callers must test it and still release the record with freeTgaImage.
 */
#include "talp/platform/TgaReader.h"

#include "talp/foundation/Data.h"
#include "talp/foundation/Log.h"
#include "talp/platform/FileUtils.h"

#include <cstdlib>
#include <cstring>

namespace talp {

namespace {

// Beyond any texture the renderer can take (8192 x 8192).
constexpr size_t kTgaMaxPixels = (size_t)8192 * 8192;

void flipRows(TgaImage* info)
{
    const size_t rowBytes = (size_t)info->width * (info->pixelDepth / 8);
    unsigned char* row = (unsigned char*)malloc(rowBytes ? rowBytes : 1);
    if (!row) {
        info->status = TGA_ERROR_MEMORY;
        return;
    }
    // Swaps rows from the outside in; with an odd height the middle row stays where it is.
    for (int y = 0; y < info->height / 2; ++y) {
        unsigned char* a = info->imageData + (size_t)y * rowBytes;
        unsigned char* b = info->imageData + (size_t)(info->height - 1 - y) * rowBytes;
        memcpy(row, a, rowBytes);
        memcpy(a, b, rowBytes);
        memcpy(b, row, rowBytes);
    }
    free(row);
    info->flipped = 0;
}

} // namespace

TgaImage* loadTgaFromBuffer(const unsigned char* bytes, ssize_t length)
{
    if (!bytes) return nullptr;
    TgaImage* info = new TgaImage();
    // The header takes 18 bytes. A shorter input still reports its type when byte 2 is present.
    if (length <= 17) {
        info->status = TGA_ERROR_MEMORY;
        if (length > 2) info->type = bytes[2];
        return info;
    }
    info->type = bytes[2];
    info->width = (uint16_t)(bytes[12] | (bytes[13] << 8));
    info->height = (uint16_t)(bytes[14] | (bytes[15] << 8));
    info->pixelDepth = bytes[16];
    // Bit 5 of the descriptor means the top row is stored first.
    info->flipped = (bytes[17] & 0x20) ? 1 : 0;

    if (info->type == 1) {
        info->status = TGA_ERROR_INDEXED_COLOR;
        return info;
    }
    const int pixelBytes = info->pixelDepth / 8;
    if ((info->type != 2 && info->type != 3 && info->type != 10) || pixelBytes == 0) {
        info->status = TGA_ERROR_COMPRESSED_FILE;
        return info;
    }
    // Depths such as 15 would round down to whole bytes and misread the data, so they are refused.
    if (pixelBytes > 4 || info->pixelDepth % 8 != 0) {
        log("TGA: %d bits per pixel are not read", info->pixelDepth);
        info->status = TGA_ERROR_COMPRESSED_FILE;
        return info;
    }

    const size_t pixels = (size_t)info->width * info->height;
    const size_t total = pixels * pixelBytes;
    size_t pos = 18;
    const size_t end = (size_t)length;
    // The pixels must fit what the file can hold (a run-length packet of one byte and
    // one value yields at most 128 pixels) before anything is allocated for them.
    const size_t available = end - pos;
    // With 3-byte pixels and 8 bytes left, the bound is 2 * 128 + 128 = 384 pixels; the extra 128
    // allows for the division's remainder.
    const size_t canHold = info->type == 10 ? available / (1 + (size_t)pixelBytes) * 128 + 128 : available;
    if (pixels > kTgaMaxPixels || (info->type == 10 ? pixels > canHold : total > available)) {
        logError("TGA: %u x %u pixels cannot come from %ld bytes", (unsigned)info->width, (unsigned)info->height,
                 (long)length);
        info->status = TGA_ERROR_READING_FILE;
        return info;
    }
    // Asking for at least one byte keeps an image of zero size from looking like a failed
    // allocation.
    info->imageData = (unsigned char*)calloc(total ? total : 1, 1);
    if (!info->imageData) {
        info->status = TGA_ERROR_MEMORY;
        return info;
    }

    if (info->type == 10) {
        unsigned char value[4] = {0, 0, 0, 0};
        // Counts the pixels left in the current packet. It runs on across row ends, as the loop
        // treats the image as one long run.
        int pending = 0;
        bool repeat = false;
        size_t i = 0;
        for (; i < pixels; ++i) {
            bool readValue = true;
            if (pending == 0) {
                if (pos >= end) break;
                const unsigned char packet = bytes[pos++];
                // The low seven bits hold the count less one and the top bit marks a repeat: 0x82
                // means three copies of one value.
                pending = (packet & 0x7F) + 1;
                repeat = (packet & 0x80) != 0;
            } else if (repeat) {
                readValue = false;
            }
            if (readValue) {
                if (pos + pixelBytes > end) break;
                memcpy(value, bytes + pos, pixelBytes);
                pos += pixelBytes;
            }
            memcpy(info->imageData + i * pixelBytes, value, pixelBytes);
            --pending;
        }
        // The pixels decoded so far stay in the record, with channels and rows still in file
        // order.
        if (i < pixels) {
            log("TGA: run-length data ends after %zu of %zu pixels", i, pixels);
            info->status = TGA_ERROR_READING_FILE;
            return info;
        }
    } else {
        memcpy(info->imageData, bytes + pos, total);
    }

    // The file stores blue first; swapping bytes 0 and 2 puts red first and leaves alpha alone.
    // Pixels of one or two bytes stay as stored.
    if (pixelBytes >= 3) {
        for (size_t i = 0; i < total; i += pixelBytes) {
            unsigned char t = info->imageData[i];
            info->imageData[i] = info->imageData[i + 2];
            info->imageData[i + 2] = t;
        }
    }

    // Set before the flip, because flipRows replaces it when its row buffer cannot be allocated.
    info->status = TGA_OK;
    if (info->flipped) flipRows(info);
    return info;
}

TgaImage* loadTgaFile(const std::string& filename)
{
    FileUtils* files = FileUtils::getInstance();
    if (!files) return nullptr;
    Data data = files->getDataFromFile(filename);
    if (data.isNull()) return nullptr;
    return loadTgaFromBuffer(data.getBytes(), data.getSize());
}

void freeTgaImage(TgaImage* image)
{
    if (!image) return;
    // The pixels came from calloc and the record from new, so each needs its own release. Records
    // that failed early have null pixels, which free accepts.
    free(image->imageData);
    delete image;
}

} // namespace talp
