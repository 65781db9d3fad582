#pragma once

#include <string>

namespace kel {

// Outcome of reading or writing a picture file.
//
// Writers are all or nothing: they write a temporary file beside the target and
// rename it over the target only when it is complete, so a failed write leaves
// neither a partial file nor a damaged previous one. Readers fill their target
// only when the whole file was read.
struct TFileResult {
    bool Ok = true;
    std::string Message; // the text for the user's message box
    std::string Detail;  // the cause (system or library message), may be empty

    explicit operator bool() const noexcept { return Ok; }

    // Message and detail on two lines.
    std::string text() const { return Detail.empty() ? Message : Message + "\n" + Detail; }

    static TFileResult success() { return {}; }
    static TFileResult failure(std::string message, std::string detail = {}) {
        return TFileResult{false, std::move(message), std::move(detail)};
    }
};

} // namespace kel
