/*
 * Checks the PackBits encoder and the PSD writer byte by byte. The encoder is compared with a
 * table of exact outputs and with a separate decoder on random rows. For documents, a test saves a
 * generated picture, reads the file back and walks it strictly front to back with a cursor, so
 * each read must follow the order of the fields in the file. The expected planes are computed from
 * the source picture, and the flat and layered tests end by checking that no bytes are left over.
 */
#include "picture/psd_file.h"

#include "picture_test_support.h"

#include <gtest/gtest.h>

#include <random>
#include <stdexcept>

namespace kel {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Reference decoder, independent of the encoder.
Bytes unpackBits(const std::uint8_t* p, std::size_t n) {
    Bytes out;
    std::size_t i = 0;
    while (i < n) {
        // The header is a signed byte. 0 to 127 announces header + 1 literal bytes, and a negative
        // one repeats the next byte 1 - header times: 0xFE is -2, so three copies. -128 matches
        // neither branch and is skipped without data.
        const int header = static_cast<std::int8_t>(p[i++]);
        if (header >= 0) {
            if (i + header + 1 > n) throw std::runtime_error("literal run past the end");
            out.insert(out.end(), p + i, p + i + header + 1);
            i += header + 1;
        } else if (header != -128) {
            if (i >= n) throw std::runtime_error("repeat run past the end");
            out.insert(out.end(), std::size_t(1 - header), p[i++]);
        }
    }
    return out;
}

Bytes pack(const Bytes& in) {
    // PackBits writes through a bare pointer, so the buffer must have its largest possible size
    // beforehand. The returned length then cuts it to the bytes used.
    Bytes out(PackBitsBound(in.size()));
    out.resize(PackBits(in.data(), in.size(), out.data()));
    return out;
}

struct TPackCase {
    Bytes In;
    Bytes Out;
    const char* What;
};

class PackBitsTableTest : public ::testing::TestWithParam<TPackCase> {};

TEST_P(PackBitsTableTest, PacksAsSpecifiedAndRoundTrips) {
    const TPackCase& c = GetParam();
    EXPECT_EQ(pack(c.In), c.Out) << c.What;
    // Decodes the expected bytes from the table, not the encoder's output, so a wrong table entry
    // shows up as well.
    EXPECT_EQ(unpackBits(c.Out.data(), c.Out.size()), c.In) << c.What;
}

Bytes repeat(std::size_t n, std::uint8_t v) { return Bytes(n, v); }

// Run headers follow from 1 - header = length: 0x81 is -127 for 128 bytes, and 0xB9 is -71 for 72.
// What is left after a full run is packed afresh, so 129 equal bytes end in a literal of one.
INSTANTIATE_TEST_SUITE_P(
    Cases, PackBitsTableTest,
    ::testing::Values(
        TPackCase{{}, {}, "empty"}, TPackCase{{5}, {0, 5}, "one byte"},
        TPackCase{{5, 5}, {1, 5, 5}, "two equal bytes stay literal"},
        TPackCase{{5, 5, 5}, {0xFE, 5}, "three equal bytes are a run"},
        TPackCase{{1, 2, 2, 2, 3}, {0, 1, 0xFE, 2, 0, 3}, "literal, run, literal"},
        TPackCase{{1, 1, 2, 2, 2}, {1, 1, 1, 0xFE, 2}, "literal stops before a run of three"},
        TPackCase{{1, 2, 3, 3}, {3, 1, 2, 3, 3}, "fewer than three left: the rest is literal"},
        TPackCase{repeat(200, 9), {0x81, 9, 0xB9, 9}, "200 equal bytes: runs of 128 and 72"},
        TPackCase{repeat(129, 4), {0x81, 4, 0, 4}, "a run of 128 and one byte"},
        TPackCase{repeat(130, 4), {0x81, 4, 1, 4, 4}, "a run of 128 and two bytes"}));

TEST(PackBitsTest, AlternatingBytesGiveLiteralRunsOfAtMost128) {
    Bytes in(300);
    for (std::size_t i = 0; i < in.size(); ++i)
        in[i] = static_cast<std::uint8_t>(i % 2 ? 0xAA : 0x55);
    const Bytes out = pack(in);
    ASSERT_EQ(out.size(), 303u); // 128 + 128 + 44 bytes with one header each
    // A literal header holds the length minus one, so 127 stands for 128 bytes and 43 for 44. Each
    // full run takes 129 bytes with its header, which puts the next headers at 129 and 258.
    EXPECT_EQ(out[0], 127);
    EXPECT_EQ(out[129], 127);
    EXPECT_EQ(out[258], 43);
    EXPECT_EQ(unpackBits(out.data(), out.size()), in);
}

TEST(PackBitsTest, RandomMixedRowsRoundTripWithinTheBound) {
    std::mt19937 rng(4242);
    for (int trial = 0; trial < 300; ++trial) {
        // Lengths go from 0 to 699, so empty rows can occur too.
        Bytes in(rng() % 700);
        for (std::size_t i = 0; i < in.size();) {
            // Segments of 1 to 200 bytes, cut at the end of the row, can exceed the 128-byte limit
            // of one run. Literal segments draw from four values only, so short chance repeats
            // test the choice between literal and run.
            const std::size_t len = std::min<std::size_t>(in.size() - i, 1 + rng() % 200);
            const bool run = rng() % 2;
            const std::uint8_t v = static_cast<std::uint8_t>(rng());
            for (std::size_t k = 0; k < len; ++k)
                in[i + k] = run ? v : static_cast<std::uint8_t>(rng() % 4);
            i += len;
        }
        const Bytes out = pack(in);
        ASSERT_LE(out.size(), PackBitsBound(in.size()));
        ASSERT_EQ(unpackBits(out.data(), out.size()), in) << "trial " << trial;
    }
}

// A minimal reader of the documents written here.
class TPsdReader {
  public:
    // Takes over the bytes and keeps one cursor, m_at. Reads check the remaining length before
    // they advance it, and a short document throws, which fails the test instead of reading past
    // the end.
    explicit TPsdReader(Bytes b) : m_b(std::move(b)) {}
    std::uint8_t u8() {
        need(1);
        return m_b[m_at++];
    }
    std::uint16_t u16() {
        need(2);
        m_at += 2;
        return test::be16(m_b, m_at - 2);
    }
    std::uint32_t u32() {
        need(4);
        m_at += 4;
        return test::be32(m_b, m_at - 4);
    }
    std::string text(std::size_t n) {
        need(n);
        m_at += n;
        return std::string(m_b.begin() + long(m_at - n), m_b.begin() + long(m_at));
    }
    std::size_t at() const { return m_at; }
    bool atEnd() const { return m_at == m_b.size(); }

    // One channel of a layer: compression, then rows; returns the plane top to bottom.
    Bytes channel(int w, int h, int& compression) {
        compression = u16();
        // Any compression word other than 1 is read as raw data, so callers must check the word
        // they get back.
        return compression == 1 ? packedPlanes(w, h, 1) : raw(std::size_t(w) * h);
    }
    // Rows of several planes with one table of row lengths in front.
    Bytes packedPlanes(int w, int h, int planes) {
        // The table has one 16-bit entry per row of each plane and must be read whole before the
        // first row. Three planes of 23 rows make 69 entries, or 138 bytes.
        std::vector<std::uint16_t> lengths(std::size_t(planes) * h);
        for (auto& n : lengths)
            n = u16();
        Bytes out;
        for (std::uint16_t n : lengths) {
            need(n);
            // Rows are unpacked one at a time and must give exactly w bytes, so a run that crosses
            // into the next row is rejected.
            Bytes row = unpackBits(&m_b[m_at], n);
            m_at += n;
            if (row.size() != std::size_t(w)) throw std::runtime_error("bad row length");
            out.insert(out.end(), row.begin(), row.end());
        }
        return out;
    }
    Bytes raw(std::size_t n) {
        need(n);
        m_at += n;
        return Bytes(m_b.begin() + long(m_at - n), m_b.begin() + long(m_at));
    }

  private:
    void need(std::size_t n) {
        if (m_at + n > m_b.size()) throw std::runtime_error("document ends early");
    }
    Bytes m_b;
    std::size_t m_at = 0;
};

// The picture's channel (2 red, 1 green, 0 blue) from the top row down, optionally times alpha.
Bytes plane(const TFastBMP& bmp, int channel, const TAlphaPlane* alpha = nullptr) {
    Bytes out;
    for (int y = bmp.Height() - 1; y >= 0; --y) {
        for (int x = 0; x < bmp.Width(); ++x) {
            const int v = bmp.ScanLine(y)[3 * x + channel];
            // The product is divided as an integer and so rounded down: 200 at alpha 133 gives
            // 26600 / 255 = 104. The expected merged image depends on this exact rounding.
            out.push_back(static_cast<std::uint8_t>(alpha ? v * alpha->Row(y)[x] / 255 : v));
        }
    }
    return out;
}

Bytes maskPlane(const TAlphaPlane& alpha) {
    Bytes out;
    for (int y = alpha.Height() - 1; y >= 0; --y)
        out.insert(out.end(), alpha.Row(y), alpha.Row(y) + alpha.Width());
    return out;
}

// Consumes the 26 header bytes and leaves the cursor on the first section length. Height comes
// before width. The channel count is 3 for layered documents too, as their alpha is stored only as
// a layer mask.
void readHeader(TPsdReader& r, int w, int h) {
    EXPECT_EQ(r.text(4), "8BPS");
    EXPECT_EQ(r.u16(), 1);
    EXPECT_EQ(r.text(6), std::string(6, '\0'));
    EXPECT_EQ(r.u16(), 3);
    EXPECT_EQ(r.u32(), std::uint32_t(h));
    EXPECT_EQ(r.u32(), std::uint32_t(w));
    EXPECT_EQ(r.u16(), 8);
    EXPECT_EQ(r.u16(), 3);
}

// Compression word and the merged planes red, green, blue.
Bytes readMerged(TPsdReader& r, int w, int h, int& compression) {
    compression = r.u16();
    // The merged planes share a single table of row lengths at the front, unlike layer channels,
    // where each has its own compression word and table.
    return compression == 1 ? r.packedPlanes(w, h, 3) : r.raw(3 * std::size_t(w) * h);
}

Bytes concat(const Bytes& a, const Bytes& b, const Bytes& c) {
    Bytes out = a;
    out.insert(out.end(), b.begin(), b.end());
    out.insert(out.end(), c.begin(), c.end());
    return out;
}

struct TFlatCase {
    bool Noise;
    int Compression;
};

class FlatPsdTest : public ::testing::TestWithParam<TFlatCase> {};

TEST_P(FlatPsdTest, PlanesTopToBottomPackedOnlyWhenSmaller) {
    const int w = 37, h = 23;
    const TFastBMP bmp = GetParam().Noise ? test::noisePicture(w, h) : test::smoothPicture(w, h);
    test::TTempDir dir;
    ASSERT_TRUE(SaveRenderPsd(bmp, dir / "flat.psd"));
    TPsdReader r(test::readFile(dir / "flat.psd"));
    readHeader(r, w, h);
    // The colour mode, image resource and layer sections are empty here, each just a zero length.
    EXPECT_EQ(r.u32(), 0u);
    EXPECT_EQ(r.u32(), 0u);
    EXPECT_EQ(r.u32(), 0u);
    int compression = -1;
    const Bytes merged = readMerged(r, w, h, compression);
    EXPECT_EQ(compression, GetParam().Compression);
    EXPECT_EQ(merged, concat(plane(bmp, 2), plane(bmp, 1), plane(bmp, 0)));
    EXPECT_TRUE(r.atEnd());
}

// The smooth picture must come out packed (1) and the noise raw (0), as noise would only grow by
// its headers and table.
INSTANTIATE_TEST_SUITE_P(Pictures, FlatPsdTest,
                         ::testing::Values(TFlatCase{false, 1}, TFlatCase{true, 0}));

struct TLayeredCase {
    bool Noise;
    bool Transparent;
};

class LayeredPsdTest : public ::testing::TestWithParam<TLayeredCase> {};

TEST_P(LayeredPsdTest, TwoLayersWithMaskAndMergedImage) {
    const int w = 41, h = 19;
    const TLayeredCase c = GetParam();
    const TFastBMP bmp = c.Noise ? test::noisePicture(w, h) : test::smoothPicture(w, h);
    TAlphaPlane alpha = test::rampAlpha(w, h);
    // This case needs a new plane to start with zeros; the merged image is later expected to be
    // black.
    if (c.Transparent) alpha = TAlphaPlane(w, h);
    test::TTempDir dir;
    const TFileResult saved = SaveRenderPsd(bmp, dir / "layers.psd", &alpha);
    ASSERT_TRUE(saved) << saved.text();

    TPsdReader r(test::readFile(dir / "layers.psd"));
    readHeader(r, w, h);
    EXPECT_EQ(r.u32(), 0u);
    EXPECT_EQ(r.u32(), 0u);
    const std::uint32_t section = r.u32();
    const std::uint32_t layerInfo = r.u32();
    // The section holds only the layer info and its 4-byte length field, with nothing after it.
    EXPECT_EQ(section, layerInfo + 4);
    const std::size_t layerInfoStart = r.at();
    EXPECT_EQ(r.u16(), 2) << "layer count";

    struct TLayer {
        std::vector<std::pair<int, std::uint32_t>> Channels;
        std::string Name;
    } layers[2];
    // Both records have 16 bytes of rectangle, 2 of channel count, 12 of blend fields and 4 of
    // extra length. Three channels at 6 bytes and 20 extra bytes make 72; four channels and 40
    // extra bytes make 98.
    const std::size_t recordSizes[2] = {72, 98};
    for (int l = 0; l < 2; ++l) {
        const std::size_t start = r.at();
        EXPECT_EQ(r.u32(), 0u);
        EXPECT_EQ(r.u32(), 0u);
        EXPECT_EQ(r.u32(), std::uint32_t(h));
        EXPECT_EQ(r.u32(), std::uint32_t(w));
        const int count = r.u16();
        EXPECT_EQ(count, l == 0 ? 3 : 4);
        for (int k = 0; k < count; ++k) {
            // The id is signed: 0xFFFE must read as -2, the id of the layer mask.
            const int id = static_cast<std::int16_t>(r.u16());
            layers[l].Channels.emplace_back(id, r.u32());
        }
        EXPECT_EQ(r.text(4), "8BIM");
        EXPECT_EQ(r.text(4), "norm");
        EXPECT_EQ(r.u8(), 255); // opacity
        EXPECT_EQ(r.u8(), 0);   // clipping
        EXPECT_EQ(r.u8(), 1);   // flags
        EXPECT_EQ(r.u8(), 0);   // filler
        const std::uint32_t extra = r.u32();
        // The extra bytes are the mask length field (4), the mask data (0 or 20), the blending
        // ranges length (4) and the padded name (12).
        EXPECT_EQ(extra, l == 0 ? 20u : 40u);
        const std::uint32_t maskLength = r.u32();
        if (l == 0) {
            EXPECT_EQ(maskLength, 0u);
        } else {
            ASSERT_EQ(maskLength, 20u);
            EXPECT_EQ(r.u32(), 0u);
            EXPECT_EQ(r.u32(), 0u);
            EXPECT_EQ(r.u32(), std::uint32_t(h));
            EXPECT_EQ(r.u32(), std::uint32_t(w));
            EXPECT_EQ(r.u8(), 0); // default colour
            EXPECT_EQ(r.u8(), 0); // flags
            EXPECT_EQ(r.u16(), 0);
        }
        EXPECT_EQ(r.u32(), 0u); // blending ranges
        const int nameLength = r.u8();
        layers[l].Name = r.text(std::size_t(nameLength));
        // The length byte and the name are filled up to a multiple of four: 1 + 10 + 1 and 1 + 8 +
        // 3 both give 12.
        const std::size_t padding = l == 0 ? 1 : 3;
        EXPECT_EQ(r.text(padding), std::string(padding, '\0'));
        EXPECT_EQ(r.at() - start, recordSizes[l]);
    }
    EXPECT_EQ(layers[0].Name, "Background");
    EXPECT_EQ(layers[1].Name, "Object 1");
    const std::vector<int> ids0 = {0, 1, 2}, ids1 = {0, 1, 2, -2};
    for (int l = 0; l < 2; ++l) {
        for (std::size_t k = 0; k < layers[l].Channels.size(); ++k) {
            EXPECT_EQ(layers[l].Channels[k].first, (l == 0 ? ids0 : ids1)[k]);
        }
    }

    // Channel data in record order; each length field covers compression word and data.
    const Bytes zeros(std::size_t(w) * h, 0);
    // The bottom layer is plain black. The upper layer keeps its colours without alpha applied,
    // since the mask carries the transparency.
    const Bytes expected[7] = {zeros,         zeros,         zeros,           plane(bmp, 2),
                               plane(bmp, 1), plane(bmp, 0), maskPlane(alpha)};
    const std::uint32_t lengths[7] = {layers[0].Channels[0].second, layers[0].Channels[1].second,
                                      layers[0].Channels[2].second, layers[1].Channels[0].second,
                                      layers[1].Channels[1].second, layers[1].Channels[2].second,
                                      layers[1].Channels[3].second};
    std::uint64_t channelSum = 0;
    for (int k = 0; k < 7; ++k) {
        const std::size_t start = r.at();
        int compression = -1;
        EXPECT_EQ(r.channel(w, h, compression), expected[k]) << "channel " << k;
        EXPECT_EQ(r.at() - start, lengths[k]) << "channel " << k;
        // Packed exactly when packed rows plus their table are smaller than raw.
        std::size_t withTable = 2 * std::size_t(h);
        // Rebuilds the packed size from the expected plane, starting from the 38 bytes of the row
        // table. Raw size is 41 * 19 = 779, and a tie counts as raw.
        for (int y = 0; y < h; ++y) {
            const auto row = expected[k].begin() + long(y) * w;
            withTable += pack(Bytes(row, row + w)).size();
        }
        EXPECT_EQ(compression, withTable < std::size_t(w) * h ? 1 : 0) << "channel " << k;
        EXPECT_EQ(lengths[k], std::min(withTable, std::size_t(w) * h) + 2) << "channel " << k;
        channelSum += lengths[k];
    }
    // 172 is the layer count (2) plus the two records (72 + 98).
    EXPECT_EQ(layerInfo, 172 + channelSum);
    EXPECT_EQ(r.at() - layerInfoStart, layerInfo);

    int compression = -1;
    const Bytes merged = readMerged(r, w, h, compression);
    // Here the colours are multiplied by alpha, which amounts to laying the upper layer over
    // black.
    EXPECT_EQ(merged, concat(plane(bmp, 2, &alpha), plane(bmp, 1, &alpha), plane(bmp, 0, &alpha)));
    if (c.Transparent) {
        EXPECT_EQ(merged, Bytes(3 * std::size_t(w) * h, 0))
            << "a fully transparent render merges to black";
        // Each row of 41 zeros packs to 2 bytes plus 2 in the table, so 57 rows take 228 bytes
        // against 2337 raw.
        EXPECT_EQ(compression, 1);
    }
    EXPECT_TRUE(r.atEnd());
}

INSTANTIATE_TEST_SUITE_P(Pictures, LayeredPsdTest,
                         ::testing::Values(TLayeredCase{false, false}, TLayeredCase{true, false},
                                           TLayeredCase{true, true}));

TEST(PsdTest, RefusesAlphaPlaneOfAnotherSize) {
    test::TTempDir dir;
    const TAlphaPlane alpha(3, 3);
    // Only the width differs, 4 against 3, and the refusal must leave no file behind.
    const TFileResult r = SaveRenderPsd(test::smoothPicture(4, 3), dir / "x.psd", &alpha);
    EXPECT_FALSE(r);
    EXPECT_TRUE(dir.entries().empty());
}

} // namespace
} // namespace kel
