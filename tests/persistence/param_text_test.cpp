/*
 * Checks that parameters survive the trip through text and files, and that bad input is refused
 * with a telling message and an untouched document. A document is encoded into a block of
 * compressed, Base64-coded parameter lines with a title part after it, then decoded into a second
 * document, and the two texts are compared. Damaged blocks are cut from a good block or built here
 * with zlib and a local Base64 encoder, so that each decoding stage can fail on its own. The file
 * tests do the same through a temporary folder, and count its entries to show that no stray file
 * stays behind.
 */
#include "param_test_support.h"

#include <gtest/gtest.h>

#include <zlib.h>

namespace kel::test {
namespace {

// Bytes are pushed into bits and taken out again six at a time from the top, with n counting the
// bits still waiting. For "M" (77) the loop emits 77 >> 2 = 19, 'T', and two bits remain; they are
// shifted left by 4 to give 16, 'Q', and padding makes "TQ==". The result is one long line,
// without the 76-character breaks of the encoder.
std::string base64Of(const std::string& bytes) {
    static const char* abc = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    unsigned bits = 0;
    int n = 0;
    // The unsigned type matters: a negative char would be sign-extended by the OR below and
    // overwrite the bits left from the byte before.
    for (unsigned char c : bytes) {
        // Bits already written are not cleared. They move up and out of the unsigned value, and
        // the mask with 63 hides those still present.
        bits = (bits << 8) | c;
        n += 8;
        while (n >= 6) {
            n -= 6;
            out += abc[(bits >> n) & 63];
        }
    }
    // After the loop n is 0, 2 or 4. Leftover bits are filled up with zeros on the right to make a
    // last full digit.
    if (n > 0) out += abc[(bits << (6 - n)) & 63];
    while (out.size() % 4 != 0)
        out += '=';
    return out;
}

// Takes the text between the first '{' and the first '}', so the block must start at its header,
// with no braces before it. The title part has braces too, but they come later. The CR LF after
// the opening brace is part of the result.
std::string payloadOf(const std::string& block) {
    const auto open = block.find('{');
    return block.substr(open + 1, block.find('}') - open - 1);
}

TEST(ParamText, EncodeThenDecodeReproducesThePicture) {
    Document a;
    fillPicture(*a, false);
    const std::string block = EncodeParamText(*a, "Sea: horse/2", "Anna");

    ASSERT_EQ(block.rfind("KelV4.210{\r\n", 0), 0u);
    EXPECT_EQ(block.substr(block.size() - 2), "} ");
    // The characters ':' and '/' of the title come out as '-' and '+', and the author is joined on
    // with " by ".
    EXPECT_NE(block.find("}\r\n{Title: Sea- horse+2 by Anna} "), std::string::npos);
    // Base64 lines of 76 characters, CR LF between them and none after the last.
    const std::string payload = payloadOf(block).substr(2);
    std::size_t lineStart = 0;
    for (;;) {
        const auto end = payload.find("\r\n", lineStart);
        if (end == std::string::npos) {
            // The last line has 1 to 76 characters. The lower bound catches a payload whose length
            // is a multiple of 76 and which ends in a needless line break.
            EXPECT_LE(payload.size() - lineStart, 76u);
            EXPECT_GT(payload.size() - lineStart, 0u);
            break;
        }
        EXPECT_EQ(end - lineStart, 76u);
        lineStart = end + 2;
    }

    Document b;
    // The text in front shows that the block need not start the input.
    const TParamResult r = DecodeParamText("pasted text before " + block, *b);
    ASSERT_TRUE(r) << r.Message;
    EXPECT_EQ(r.Title, "Sea- horse+2 by Anna");
    EXPECT_EQ(b.text(), a.text());
}

TEST(ParamText, TitleRules) {
    Document a;
    // A title that already holds " by " keeps its own author, so "Anna" is not added. With an
    // empty author, as in the next check, no " by " is written at all.
    EXPECT_NE(EncodeParamText(*a, "Spiral by Bo", "Anna").find("{Title: Spiral by Bo} "),
              std::string::npos);
    EXPECT_NE(EncodeParamText(*a, "Alone", "").find("{Title: Alone} "), std::string::npos);
    std::string block = EncodeParamText(*a, "x", "y");
    // The first "}\r\n" ends the payload, and the 3 keeps these characters. What remains is a
    // complete block that has lost only its title, so decoding must succeed with a substitute
    // title.
    block = block.substr(0, block.find("}\r\n") + 3); // no title part
    Document b;
    const TParamResult r = DecodeParamText(block, *b);
    ASSERT_TRUE(r) << r.Message;
    EXPECT_EQ(r.Title, "Untitled");
}

// One way to spoil a block. Make receives a good block and returns the bad one; it is a plain
// function pointer, so the lambdas in the table cannot capture anything. Name becomes part of the
// test name and must be unique.
struct BadBlock {
    const char* Name;
    std::string (*Make)(const std::string& good);
    const char* Reason; // part of the message
};

// Swaps the payload but keeps the header and the title part. The new payload replaces the CR LF
// after the brace as well, unless it brings its own, as text from payloadOf does.
std::string withPayload(const std::string& good, const std::string& payload) {
    const auto open = good.find('{');
    return good.substr(0, open + 1) + payload + good.substr(good.find('}'));
}

// The rows fail at different stages: finding the block, reading its Base64, inflating it, and
// reading the inflated text. The reasons keep these stages apart, so a row that fails too early is
// noticed by its message.
const BadBlock kBadBlocks[] = {
    {"NoKelV", [](const std::string& g) { return g.substr(4); }, "no parameters found"},
    {"NoClosingBrace", [](const std::string& g) { return g.substr(0, g.find('}')); },
     "no closing brace"},
    {"BraceTooEarly", [](const std::string&) { return std::string("KelV{\r\nAAAA}\r\n"); },
     "no opening brace"},
    {"BadBase64",
     [](const std::string& g) {
         std::string p = payloadOf(g);
         // Each hit is replaced by 'Q', or by 'R' if it was 'Q' already, so it is sure to change.
         // Line breaks and the signs '+', '/' and '=' are left alone, so the payload keeps its
         // length and its valid alphabet and only the decoded bytes are wrong.
         for (std::size_t i = 10; i < p.size(); i += 7)
             if (std::isalnum(static_cast<unsigned char>(p[i]))) p[i] = p[i] == 'Q' ? 'R' : 'Q';
         return withPayload(g, p);
     },
     "damaged"},
    {"NotBase64AtAll", [](const std::string& g) { return withPayload(g, "!!!! #### ...."); },
     "incomplete"},
    {"WrongChecksum",
     [](const std::string&) {
         // The stream is built here rather than taken from the good block, since its last byte
         // must be reached before Base64 hides it.
         Document e;
         TParamLines lines;
         WriteParams(*e, lines);
         const std::string text = ParamLinesText(lines);
         // compressBound gives the largest size the output can take. compress2 reads size as the
         // room available and writes back the bytes used.
         std::string packed(compressBound(static_cast<uLong>(text.size())), '\0');
         uLongf size = static_cast<uLongf>(packed.size());
         compress2(reinterpret_cast<Bytef*>(packed.data()), &size,
                   reinterpret_cast<const Bytef*>(text.data()), static_cast<uLong>(text.size()),
                   Z_DEFAULT_COMPRESSION);
         // The unused tail must go first, or back() below would change a filler byte and leave the
         // checksum correct.
         packed.resize(size);
         packed.back() = static_cast<char>(packed.back() ^ 0x5A); // the Adler-32 check at the end
         return "KelV4.210{\r\n" + base64Of(packed) + "}\r\n{Title: t} ";
     },
     "incorrect data check"},
    {"Truncated",
     [](const std::string& g) {
         // Half of the payload still starts as a proper stream, but its end is missing, so
         // inflating runs out of input.
         const std::string p = payloadOf(g);
         return withPayload(g, p.substr(0, p.size() / 2));
     },
     "incomplete"},
    {"InflatesToGarbage",
     [](const std::string&) {
         // Compression and checksum are correct here, so only the reading of the inflated text can
         // refuse it. The 256 bytes below are ample for 23 bytes of input.
         const std::string text = "no parameters in here\r\n";
         std::string packed(256, '\0');
         uLongf size = 256;
         compress2(reinterpret_cast<Bytef*>(packed.data()), &size,
                   reinterpret_cast<const Bytef*>(text.data()), static_cast<uLong>(text.size()),
                   Z_DEFAULT_COMPRESSION);
         packed.resize(size);
         return "KelV4.210{\r\n" + base64Of(packed) + "}\r\n{Title: t} ";
     },
     "not a parameter file"},
};

class ParamBadBlock : public ::testing::TestWithParam<BadBlock> {};

// Runs once for each row of kBadBlocks. The third argument of DecodeParamText names the source,
// and the message has to begin with it. Comparing the whole text before and after shows that a
// failure at a late stage leaves no partly read values.
TEST_P(ParamBadBlock, FailsCleanlyAndChangesNothing) {
    Document source;
    fillPicture(*source, true);
    const std::string good = EncodeParamText(*source, "t", "u");

    Document e;
    const std::string before = e.text();
    const TParamResult r = DecodeParamText(GetParam().Make(good), *e, "clipboard");
    EXPECT_FALSE(r);
    EXPECT_EQ(r.Message.rfind("clipboard", 0), 0u) << r.Message;
    EXPECT_NE(r.Message.find(GetParam().Reason), std::string::npos) << r.Message;
    EXPECT_TRUE(r.Title.empty());
    EXPECT_EQ(e.text(), before);
}

// Without this function the cases would be numbered. Test names may hold only letters, digits and
// underscores, which the Name fields keep to.
INSTANTIATE_TEST_SUITE_P(Cases, ParamBadBlock, ::testing::ValuesIn(kBadBlocks),
                         [](const auto& tpi) { return std::string(tpi.param.Name); });

TEST(ParamFiles, SaveAndLoadPlainAndCompressed) {
    TempFolder dir;
    Document a;
    fillPicture(*a, true);

    // The same LoadParamFile call later reads both files, so the kind is told from the file itself
    // and not from an option. A plain file gives its stem, "picture", as the title.
    const auto plain = dir / "picture.kep";
    ASSERT_TRUE(SaveParamFile(plain, *a));
    EXPECT_EQ(readFile(plain), a.text());

    const auto packed = dir / "packed.kep";
    TParamSaveOptions options;
    options.Compressed = true;
    options.Title = "Packed";
    options.Author = "Me";
    ASSERT_TRUE(SaveParamFile(packed, *a, options));
    EXPECT_EQ(readFile(packed), EncodeParamText(*a, "Packed", "Me"));

    Document b;
    TParamResult r = LoadParamFile(plain, *b);
    ASSERT_TRUE(r) << r.Message;
    EXPECT_EQ(r.Title, "picture");
    EXPECT_EQ(b.text(), a.text());

    Document c;
    r = LoadParamFile(packed, *c);
    ASSERT_TRUE(r) << r.Message;
    EXPECT_EQ(r.Title, "Packed by Me");
    EXPECT_EQ(c.text(), a.text());

    // Only the two files: no temporary file is left behind.
    int files = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(dir.path))
        ++files;
    EXPECT_EQ(files, 2);
}

TEST(ParamFiles, LoadAcceptsBareLineFeeds) {
    TempFolder dir;
    std::string text = readFile(fixturePath("valid.kep"));
    std::string lf;
    // Dropping each CR turns the CR LF ends of the fixture into bare LF and leaves the rest as it
    // was.
    for (char ch : text)
        if (ch != '\r') lf += ch;
    writeFile(dir / "lf.kep", lf);
    Document e;
    const TParamResult r = LoadParamFile(dir / "lf.kep", *e);
    ASSERT_TRUE(r) << r.Message;
    EXPECT_EQ(e.params.Main.MaxIterations, 2048);
}

TEST(ParamFiles, FailedSaveKeepsTheOldFile) {
    TempFolder dir;
    Document a;
    // A folder that does not exist: nothing is written.
    const TFileResult missing = SaveParamFile(dir / "no such folder" / "x.kep", *a);
    EXPECT_FALSE(missing);
    EXPECT_FALSE(missing.Detail.empty());

    // The target is a folder: the rename fails and the folder and its content stay.
    const auto target = dir / "taken.kep";
    // A file cannot be renamed over a folder, so the save gets as far as its last step and fails
    // there.
    std::filesystem::create_directories(target / "inside");
    const TFileResult r = SaveParamFile(target, *a);
    EXPECT_FALSE(r);
    EXPECT_TRUE(std::filesystem::is_directory(target / "inside"));
    int files = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(dir.path))
        ++files;
    // Only "taken.kep" may be left: neither the missing folder of the first save nor a temporary
    // file of the second.
    EXPECT_EQ(files, 1);
}

TEST(ParamFiles, MissingAndOversizedFilesAreRefused) {
    TempFolder dir;
    Document e;
    const std::string before = e.text();
    TParamResult r = LoadParamFile(dir / "absent.kep", *e);
    EXPECT_FALSE(r);
    EXPECT_NE(r.Message.find("absent.kep"), std::string::npos);

    const auto big = dir / "big.kep";
    // The comma expression writes the file first and then yields its path, because resize_file
    // needs an existing file. The file grows to one byte over the limit.
    std::filesystem::resize_file((writeFile(big, "KelVersion=700\r\n"), big),
                                 kMaxParamFileBytes + 1);
    r = LoadParamFile(big, *e);
    EXPECT_FALSE(r);
    EXPECT_NE(r.Message.find("too large"), std::string::npos);
    EXPECT_EQ(e.text(), before);
}

TEST(ParamText, InflatedSizeIsBounded) {
    // A small block that inflates beyond any parameter file.
    const std::string huge(kMaxParamFileBytes + 1024, 'A');
    std::string packed(compressBound(static_cast<uLong>(huge.size())), '\0');
    uLongf size = static_cast<uLongf>(packed.size());
    ASSERT_EQ(compress2(reinterpret_cast<Bytef*>(packed.data()), &size,
                        reinterpret_cast<const Bytef*>(huge.data()),
                        static_cast<uLong>(huge.size()), 9),
              Z_OK);
    packed.resize(size);
    Document e;
    // The block has no title part. The size of the inflated text is what stops it, long before a
    // title would matter.
    const TParamResult r = DecodeParamText("KelV4.210{\r\n" + base64Of(packed) + "}", *e);
    EXPECT_FALSE(r);
    EXPECT_NE(r.Message.find("too large"), std::string::npos);
}

// A megabyte of line ends would cost a gigabyte once split into lines.
TEST(ParamText, TextsOfTooManyLinesAreRefusedBeforeSplitting) {
    // One real line is followed by kMaxParamLines + 10 line ends. The text is tried as plain text
    // and then compressed, since the limit has to hold on both ways in.
    const std::string text = "KelProgVersion=4.210\r\n" + std::string(kMaxParamLines + 10, '\n');
    Document e;
    const std::string before = e.text();
    TParamResult r = ReadParamText(text, *e, "many.kep");
    EXPECT_FALSE(r);
    EXPECT_NE(r.Message.find("too many lines"), std::string::npos) << r.Message;
    std::string packed(compressBound(static_cast<uLong>(text.size())), '\0');
    uLongf size = static_cast<uLongf>(packed.size());
    ASSERT_EQ(compress2(reinterpret_cast<Bytef*>(packed.data()), &size,
                        reinterpret_cast<const Bytef*>(text.data()), static_cast<uLong>(text.size()), 9),
              Z_OK);
    packed.resize(size);
    r = DecodeParamText("KelV4.210{\r\n" + base64Of(packed) + "}", *e);
    EXPECT_FALSE(r);
    EXPECT_NE(r.Message.find("too many lines"), std::string::npos) << r.Message;
    EXPECT_EQ(e.text(), before);
}

// Text pasted from a forum post often has braces, or the word "KelV", of its own before
// the block.
TEST(ParamText, BracesBeforeTheBlockDoNotHideIt) {
    Document a;
    fillPicture(*a, true);
    const std::string block = EncodeParamText(*a, "Swirl", "Bo");
    // The prefixes hold a full pair of braces, unbalanced braces, and "KelV" both in a sentence
    // with braces and alone on a line. Taking the first "KelV" or the first '{' as the start would
    // fail on them.
    for (const std::string& before :
         {std::string("Hi all {see below}\r\n"), std::string("}{}} "),
          std::string("Paste the KelV block {from my post} below:\r\nKelV\r\n")}) {
        Document b;
        const TParamResult r = DecodeParamText(before + block, *b);
        ASSERT_TRUE(r) << before << ": " << r.Message;
        EXPECT_EQ(r.Title, "Swirl by Bo");
        EXPECT_EQ(b.text(), a.text());
    }
}

// What is wrong with a file or a value is said in its own terms.
TEST(ParamFiles, MessagesSayWhatIsWrong) {
    TempFolder dir;
    const std::string good = readFile(fixturePath("valid.kep"));
    struct Case {
        const char* Name;
        std::string Text;
        const char* Reason;
    };
    // The length 16 is given for the binary row because its text holds zero bytes, at which a
    // plain literal would end. "1e20" is reported as out of range, so it counts as a number, while
    // "4.5" is no integer.
    const Case cases[] = {
        {"empty.kep", "", "the file is empty"},
        {"blank.kep", " \r\n\r\n", "the file is empty"},
        {"binary.kep", std::string("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16), "binary data"},
        {"formula.kep", withLine(good, "FormulaID", "1e20"), "'1e20' is outside the accepted range"},
        {"digits.kep", withLine(good, "MaxIterationsM", "99999999999999999999"), "is outside the accepted range"},
        {"fraction.kep", withLine(good, "FldNumber", "4.5"), "'4.5' is not a valid integer value"},
        {"word.kep", withLine(good, "FldNumber", "four"), "is not a valid integer value"},
    };
    for (const Case& c : cases) {
        // Each case has a file name of its own, so that the message can be checked for naming the
        // right file.
        writeFile(dir / c.Name, c.Text);
        Document e;
        const std::string before = e.text();
        const TParamResult r = LoadParamFile(dir / c.Name, *e);
        EXPECT_FALSE(r) << c.Name;
        EXPECT_NE(r.Message.find(c.Name), std::string::npos) << r.Message;
        EXPECT_NE(r.Message.find(c.Reason), std::string::npos) << r.Message;
        EXPECT_EQ(e.text(), before) << c.Name;
    }
}

} // namespace
} // namespace kel::test
