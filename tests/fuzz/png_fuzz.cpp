// PNG files as environment maps: any file is read or refused; a picture read is written
// as PNG and reads back pixel for pixel.

#include "picture_fuzz_support.h"

#include "picture/png_file.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace kel;
    TFastBMP bmp;
    if (!fuzz::loadChecked(data, size, LoadPngData, bmp)) return 0;
    if (!fuzz::roundTripped(bmp)) return 0;
    const auto& file = fuzz::scratchFile("png.png");
    KEL_FUZZ_CHECK(SaveRenderPng(bmp, file), "a picture read could not be written");
    TFastBMP back;
    KEL_FUZZ_CHECK(LoadPng(file, back), "a written picture does not read back");
    KEL_FUZZ_CHECK(fuzz::samePixels(back, bmp), "write and read changed the picture");
    std::filesystem::remove(file);
    return 0;
}
