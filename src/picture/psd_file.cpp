/*
 * Writes a picture as an RGB Photoshop document, either flat or, when an alpha plane is given,
 * with two layers and a merged image. Channel bytes flow from TPsdPlanes, which extracts one row
 * at a time, through PackBits into TPsdWriter, which emits big-endian fields and rows. Lengths
 * stand in front of the data they describe, so each plane is measured in a first pass and packed
 * again when it is written. Both passes share the writer's row buffers, so one plane is handled at
 * a time and no packed picture is held in memory.
 */
#include "picture/psd_file.h"

#include "base/safe_file.h"

#include <cstring>
#include <limits>
#include <new>
#include <string>
#include <vector>

namespace kel {

std::size_t PackBits(const std::uint8_t* src, std::size_t count, std::uint8_t* dst) noexcept {
    std::size_t i = 0;
    std::size_t out = 0;
    while (i < count) {
        // Capped at 128, so the marker byte 1 - run goes no lower than -127. A longer run is
        // continued by the next pass: 200 equal bytes become runs of 128 and 72.
        std::size_t run = 1;
        while (i + run < count && run < 128 && src[i + run] == src[i])
            ++run;
        // A run of two costs two bytes either way, and ending a literal for it could add another
        // length byte, so pairs stay literal.
        if (run >= 3) {
            dst[out++] = static_cast<std::uint8_t>(1 - static_cast<int>(run));
            dst[out++] = src[i];
            i += run;
            continue;
        }
        // Literal bytes up to the next run of three equal bytes.
        std::size_t j = i;
        // The run starting at i is shorter than three here, so the first test cannot break and at
        // least one byte is taken. That keeps len - 1 from wrapping and the outer loop moving. For
        // A A A B C the output is 254 A, then 1 B C.
        while (j < count && j - i < 128) {
            // The count - j test comes first because it keeps src[j + 2] inside the input.
            if (count - j >= 3 && src[j] == src[j + 1] && src[j] == src[j + 2]) break;
            ++j;
        }
        const std::size_t len = j - i;
        dst[out++] = static_cast<std::uint8_t>(len - 1);
        std::memcpy(dst + out, src + i, len);
        out += len;
        i = j;
    }
    return out;
}

namespace {

enum class TPlane { Zero, Red, Green, Blue, Mask, MergedRed, MergedGreen, MergedBlue };

// Byte offset of a channel inside a stored pixel (blue, green, red).
int channelOffset(TPlane plane) {
    switch (plane) {
    case TPlane::Red:
    case TPlane::MergedRed:
        return 2;
    case TPlane::Green:
    case TPlane::MergedGreen:
        return 1;
    default:
        return 0;
    }
}

// Channel planes of the document, one row at a time, rows counted from the top.
class TPsdPlanes {
  public:
    // Keeps a reference and a pointer, so the picture and the alpha plane must outlive this
    // object. alpha may be null as long as no Mask or Merged plane is requested.
    TPsdPlanes(const TFastBMP& bmp, const TAlphaPlane* alpha) : m_bmp(bmp), m_alpha(alpha) {}

    int width() const { return m_bmp.Width(); }
    int height() const { return m_bmp.Height(); }

    void row(TPlane plane, int y, std::uint8_t* out) const {
        const int w = m_bmp.Width();
        // Stored rows run bottom to top while the document runs top to bottom: with a height of
        // 100, y = 0 reads stored row 99. The alpha plane is indexed by the same stored row, which
        // keeps it aligned with the picture.
        const int stored = m_bmp.Height() - 1 - y;
        const std::uint8_t* src = m_bmp.ScanLine(stored);
        const int c = channelOffset(plane);
        switch (plane) {
        case TPlane::Zero:
            std::memset(out, 0, static_cast<std::size_t>(w));
            break;
        case TPlane::Red:
        case TPlane::Green:
        case TPlane::Blue:
            for (int x = 0; x < w; ++x)
                out[x] = src[3 * x + c];
            break;
        case TPlane::Mask:
            std::memcpy(out, m_alpha->Row(stored), static_cast<std::size_t>(w));
            break;
        case TPlane::MergedRed:
        case TPlane::MergedGreen:
        case TPlane::MergedBlue: {
            const std::uint8_t* a = m_alpha->Row(stored);
            // The product is at most 65025 and is computed as int before the division, which
            // truncates: 200 with alpha 128 gives 25600 / 255 = 100. Alpha 255 leaves the channel
            // unchanged and 0 makes it black.
            for (int x = 0; x < w; ++x)
                out[x] = static_cast<std::uint8_t>(src[3 * x + c] * a[x] / 255);
            break;
        }
        }
    }

  private:
    const TFastBMP& m_bmp;
    const TAlphaPlane* m_alpha;
};

// The packed size of every row of one plane.
struct TPackedPlane {
    std::vector<std::uint32_t> RowLengths;
    std::uint64_t Total = 0;
    bool RowsFit16 = true; // every row length fits the 2-byte table entry
};

// Puts out fields and planes in call order, with no seeking back, so callers must know each length
// beforehand. It refers to the file and the planes without owning them.
class TPsdWriter {
  public:
    TPsdWriter(TSafeFile& file, const TPsdPlanes& planes)
        : m_file(file), m_planes(planes), m_row(static_cast<std::size_t>(planes.width())),
          m_packed(PackBitsBound(static_cast<std::size_t>(planes.width()))) {}

    void u8(std::uint32_t v) {
        const std::uint8_t b = static_cast<std::uint8_t>(v);
        m_file.write(&b, 1);
    }
    void u16(std::uint32_t v) {
        const std::uint8_t b[2] = {static_cast<std::uint8_t>(v >> 8), static_cast<std::uint8_t>(v)};
        m_file.write(b, 2);
    }
    // Takes 64 bits so that callers can pass computed lengths directly, but only the low 32 are
    // written. SaveRenderPsd checks the layer lengths against that limit first.
    void u32(std::uint64_t v) {
        const std::uint8_t b[4] = {static_cast<std::uint8_t>(v >> 24),
                                   static_cast<std::uint8_t>(v >> 16),
                                   static_cast<std::uint8_t>(v >> 8), static_cast<std::uint8_t>(v)};
        m_file.write(b, 4);
    }
    void text(const char* s) { m_file.write(s, std::strlen(s)); }
    void zeros(int n) {
        for (int i = 0; i < n; ++i)
            u8(0);
    }

    // Packs every row only to learn its length; the packed bytes are overwritten by the next row.
    // The lengths stay valid for packedRows because the same plane always packs to the same bytes.
    TPackedPlane measure(TPlane plane) {
        TPackedPlane result;
        const int h = m_planes.height();
        result.RowLengths.resize(static_cast<std::size_t>(h));
        for (int y = 0; y < h; ++y) {
            m_planes.row(plane, y, m_row.data());
            const std::size_t n = PackBits(m_row.data(), m_row.size(), m_packed.data());
            result.RowLengths[static_cast<std::size_t>(y)] = static_cast<std::uint32_t>(n);
            result.Total += n;
            if (n > 0xFFFF) result.RowsFit16 = false;
        }
        return result;
    }

    // Use only when RowsFit16 is true, since u16 would drop the upper bits of a longer length.
    void rowTable(const TPackedPlane& packed) {
        for (std::uint32_t n : packed.RowLengths)
            u16(n);
    }

    // Repeats the packing done by measure, in the same row order as the table. The loop ends early
    // once the file has failed, so no further rows are packed for nothing.
    void packedRows(TPlane plane) {
        for (int y = 0; y < m_planes.height() && !m_file.failed(); ++y) {
            m_planes.row(plane, y, m_row.data());
            m_file.write(m_packed.data(), PackBits(m_row.data(), m_row.size(), m_packed.data()));
        }
    }

    void rawRows(TPlane plane) {
        for (int y = 0; y < m_planes.height() && !m_file.failed(); ++y) {
            m_planes.row(plane, y, m_row.data());
            m_file.write(m_row.data(), m_row.size());
        }
    }

    // Signature, version 1, six reserved bytes, 3 channels, then height before width, 8 bits per
    // channel and colour mode 3, which is RGB. The channel count stays 3 even with an alpha plane,
    // which is stored as a layer mask instead.
    void header() {
        text("8BPS");
        u16(1);
        zeros(6);
        u16(3);
        u32(static_cast<std::uint32_t>(m_planes.height()));
        u32(static_cast<std::uint32_t>(m_planes.width()));
        u16(8);
        u16(3);
    }

    // Compression word, then three planes: packed with one row table in front when that
    // is smaller than the raw planes.
    void imageData(const TPlane (&planes)[3]) {
        const std::uint64_t rawSize = 3 * pixels();
        TPackedPlane packed[3];
        std::uint64_t total = 0;
        bool fits = true;
        for (int i = 0; i < 3; ++i) {
            packed[i] = measure(planes[i]);
            total += packed[i].Total;
            fits = fits && packed[i].RowsFit16;
        }
        // Three tables of 2 bytes per row make 6 * height. For 100 x 10 pixels the raw planes take
        // 3000 bytes and the tables 60, so packing is used when the packed rows total less than
        // 2940.
        if (fits && 6 * std::uint64_t(m_planes.height()) + total < rawSize) {
            u16(1);
            // One compression word covers all three planes here, so all the row tables come before
            // any row data. In a layer, each channel has its own word and table instead.
            for (const auto& p : packed)
                rowTable(p);
            for (TPlane plane : planes)
                packedRows(plane);
        } else {
            u16(0);
            for (TPlane plane : planes)
                rawRows(plane);
        }
    }

    std::uint64_t pixels() const {
        return std::uint64_t(m_planes.width()) * std::uint64_t(m_planes.height());
    }

  private:
    TSafeFile& m_file;
    const TPsdPlanes& m_planes;
    std::vector<std::uint8_t> m_row;
    std::vector<std::uint8_t> m_packed;
};

// One channel of a layer: packed or raw, and its length in the layer record.
struct TLayerChannel {
    TPlane Plane;
    const TPackedPlane* Packed;
    bool UsePackBits;
    std::uint64_t Length;
};

// Chooses the smaller form for one channel and computes the length its record declares, including
// the 2-byte compression word. A black 100 x 10 plane packs to 2 bytes per row: 20 plus a 20-byte
// table is 40, below 1000, so Length is 42. The result points at packed, which must stay alive
// until the rows are written.
TLayerChannel layerChannel(TPlane plane, const TPackedPlane& packed, int height,
                           std::uint64_t pixels) {
    const std::uint64_t packedSize = packed.Total + 2 * std::uint64_t(height);
    const bool usePackBits = packed.RowsFit16 && packedSize < pixels;
    return TLayerChannel{plane, &packed, usePackBits, (usePackBits ? packedSize : pixels) + 2};
}

void channelEntry(TPsdWriter& out, int id, std::uint64_t length) {
    // A negative id is stored in two's complement, so -2 becomes the bytes FF FE.
    out.u16(static_cast<std::uint16_t>(static_cast<std::int16_t>(id)));
    out.u32(length);
}

// Top, left, bottom, right: 16 bytes covering the whole picture.
void layerRect(TPsdWriter& out, int width, int height) {
    out.u32(0);
    out.u32(0);
    out.u32(static_cast<std::uint32_t>(height));
    out.u32(static_cast<std::uint32_t>(width));
}

void blendAndFlags(TPsdWriter& out) {
    out.text("8BIM");
    out.text("norm");
    out.u8(255); // opacity
    out.u8(0);   // clipping
    out.u8(1);   // flags
    out.u8(0);   // filler
}

// Writes the layer section: both layer records first, then the data of all channels in the order
// of the records. channels must hold three planes for the background, three for the picture and
// the mask last. Any field added or resized here also changes the fixed 172 bytes counted in
// SaveRenderPsd.
void writeLayered(TPsdWriter& out, int width, int height, const TLayerChannel (&channels)[7],
                  std::uint64_t layerInfoLength) {
    out.u32(0); // colour-mode data
    out.u32(0); // image resources
    // The outer length also covers the 4-byte inner length that follows it.
    out.u32(layerInfoLength + 4);
    out.u32(layerInfoLength);
    out.u16(2);

    layerRect(out, width, height);
    out.u16(3);
    for (int i = 0; i < 3; ++i)
        channelEntry(out, i, channels[i].Length);
    blendAndFlags(out);
    // 4 bytes of mask length, 4 of blending-range length and a 12-byte name: the length byte, 10
    // letters and 1 zero that pads it to a multiple of four.
    out.u32(20); // extra data
    out.u32(0);  // layer mask
    out.u32(0);  // blending ranges
    out.u8(10);
    out.text("Background");
    out.zeros(1);

    layerRect(out, width, height);
    out.u16(4);
    for (int i = 0; i < 3; ++i)
        channelEntry(out, i, channels[3 + i].Length);
    channelEntry(out, -2, channels[6].Length); // user-supplied layer mask
    blendAndFlags(out);
    // 4 + 20 for the mask, 4 for the blending ranges and 12 for the name, here a length byte, 8
    // letters and 3 zeros.
    out.u32(40); // extra data
    out.u32(20); // layer mask
    layerRect(out, width, height);
    out.u8(0); // default colour
    out.u8(0); // flags
    out.zeros(2);
    out.u32(0); // blending ranges
    out.u8(8);
    out.text("Object 1");
    out.zeros(3);

    // Must make the same packed-or-raw choice that Length was computed from, or a reader would
    // look for the following channels at the wrong offsets.
    for (const TLayerChannel& c : channels) {
        if (c.UsePackBits) {
            out.u16(1);
            out.rowTable(*c.Packed);
            out.packedRows(c.Plane);
        } else {
            out.u16(0);
            out.rawRows(c.Plane);
        }
    }
}

} // namespace

// Checks the input before the file is opened, then writes front to back. Individual writes are not
// checked here; after opening, commit is where a failure is reported.
TFileResult SaveRenderPsd(const TFastBMP& bmp, const std::filesystem::path& fileName,
                          const TAlphaPlane* alpha) {
    if (bmp.Empty()) return TFileResult::failure(kWriteFailedMessage, "The picture is empty.");
    if (alpha != nullptr && (alpha->Width() != bmp.Width() || alpha->Height() != bmp.Height())) {
        return TFileResult::failure(kWriteFailedMessage,
                                    "The alpha plane does not match the picture size.");
    }
    try {
        TPsdPlanes planes(bmp, alpha);
        TSafeFile file(fileName);
        if (!file.open()) return writeFailure(file);
        TPsdWriter out(file, planes);
        out.header();
        if (alpha == nullptr) {
            out.u32(0); // colour-mode data
            out.u32(0); // image resources
            out.u32(0); // layers and masks
            out.imageData({TPlane::Red, TPlane::Green, TPlane::Blue});
        } else {
            const int h = bmp.Height();
            const std::uint64_t pixels = out.pixels();
            // All three background channels share this one measurement, and the measured planes
            // live until writeLayered returns because the channels point to them.
            const TPackedPlane zero = out.measure(TPlane::Zero);
            const TPackedPlane red = out.measure(TPlane::Red);
            const TPackedPlane green = out.measure(TPlane::Green);
            const TPackedPlane blue = out.measure(TPlane::Blue);
            const TPackedPlane mask = out.measure(TPlane::Mask);
            const TLayerChannel channels[7] = {layerChannel(TPlane::Zero, zero, h, pixels),
                                               layerChannel(TPlane::Zero, zero, h, pixels),
                                               layerChannel(TPlane::Zero, zero, h, pixels),
                                               layerChannel(TPlane::Red, red, h, pixels),
                                               layerChannel(TPlane::Green, green, h, pixels),
                                               layerChannel(TPlane::Blue, blue, h, pixels),
                                               layerChannel(TPlane::Mask, mask, h, pixels)};
            std::uint64_t channelBytes = 0;
            for (const TLayerChannel& c : channels)
                channelBytes += c.Length;
            // 172 is the 2-byte layer count plus records of 72 and 98 bytes. The first is 16
            // rectangle + 2 count + 18 channel entries + 12 blend + 4 length + 20 extra; the
            // second has 24 bytes of entries and 40 of extra.
            const std::uint64_t layerInfoLength = 172 + channelBytes;
            // Every length in the layer section is a 4-byte field.
            if (layerInfoLength + 4 > std::numeric_limits<std::uint32_t>::max()) {
                // The header has already been written at this point, so the started file is
                // dropped.
                file.discard();
                return TFileResult::failure(
                    kWriteFailedMessage, "The picture is too large for a layered Photoshop file.");
            }
            writeLayered(out, bmp.Width(), h, channels, layerInfoLength);
            out.imageData({TPlane::MergedRed, TPlane::MergedGreen, TPlane::MergedBlue});
        }
        if (!file.commit()) return writeFailure(file);
    } catch (const std::bad_alloc&) {
        return TFileResult::failure(kWriteFailedMessage, "Not enough memory.");
    }
    return TFileResult::success();
}

} // namespace kel
