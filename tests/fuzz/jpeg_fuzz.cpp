// JPEG files as environment maps: any file is read or refused; a picture read is written
// as JPEG and reads back at the same size (JPEG itself changes the pixels a little).

#include "picture_fuzz_support.h"

#include "picture/jpeg_file.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace kel;
    TFastBMP bmp;
    if (!fuzz::loadChecked(data, size, LoadJpegData, bmp)) return 0;
    if (!fuzz::roundTripped(bmp)) return 0;
    const auto& file = fuzz::scratchFile("jpeg.jpg");
    KEL_FUZZ_CHECK(SaveJpeg(bmp, file), "a picture read could not be written");
    TFastBMP back;
    KEL_FUZZ_CHECK(LoadJpeg(file, back), "a written picture does not read back");
    KEL_FUZZ_CHECK(back.Width() == bmp.Width() && back.Height() == bmp.Height(),
                   "write and read changed the picture size");
    std::filesystem::remove(file);
    return 0;
}
