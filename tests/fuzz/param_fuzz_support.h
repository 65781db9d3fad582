#pragma once

// The checks every parameter-text target makes: a refused text leaves the document as it
// was; an accepted one writes lines that read back, plain and as a compressed block, to
// the same lines.

#include "fuzz_check.h"

#include "model/document.h"
#include "persistence/param_file.h"

#include <functional>
#include <string_view>

namespace kel::fuzz {

using TParamRead = std::function<TParamResult(std::string_view, TKelDocument&)>;

inline void checkParamRead(std::string_view input, const TParamRead& read) {
    TKelDocument doc;
    const TKelDocument before = doc;
    const TParamResult r = read(input, doc);
    if (!r.applied()) {
        KEL_FUZZ_CHECK(doc == before, "a refused text changed the document");
        KEL_FUZZ_CHECK(!r.Message.empty(), "a refused text gave no message");
        return;
    }
    TParamLines written;
    WriteParams(doc, written);

    TKelDocument again;
    KEL_FUZZ_CHECK(ReadParams(written, again, "written").applied(), "the written lines do not read back");
    TParamLines rewritten;
    WriteParams(again, rewritten);
    KEL_FUZZ_CHECK(rewritten == written, "read, write, read, write changed the lines");

    TKelDocument unpacked;
    const TParamResult block =
        DecodeParamText(EncodeParamText(doc, r.Title, "fuzz"), unpacked, "block");
    KEL_FUZZ_CHECK(block.applied(), "the compressed block of an accepted text does not read back");
    TParamLines fromBlock;
    WriteParams(unpacked, fromBlock);
    KEL_FUZZ_CHECK(fromBlock == written, "the compressed block changed the lines");
}

} // namespace kel::fuzz
