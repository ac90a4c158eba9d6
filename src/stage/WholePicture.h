#pragma once

#include "platform/result/Result.h"
#include "stage/PictureSize.h"

#include <cstdint>

// Whether a picture decodes whole, read through to its end as a decoder reads it but without keeping
// its pixels. A picture cut short still has a header that reads, and the engine decodes what there is
// of it again and again while it waits for the rest, which never comes.
namespace kanvel::picture {

enum class WholeProblem {
  incomplete,  // the file ends before the picture does
  damaged,     // a chunk's checksum is wrong, the compressed pixels do not inflate to the rows the header
               // declares, or the parts are not in an order a decoder takes
};

// A PNG through its IEND chunk: the header chunk first and valid, every chunk's CRC right, no critical
// chunk a decoder does not know, a palette where the colour type needs one, and the image data one
// run of IDAT chunks whose zlib stream inflates to exactly the filtered rows (each with a known
// filter) that the size, bit depth, colour type and interlacing declare. A JPEG through its EOI
// marker: a frame header, then at least one scan whose entropy-coded data runs to the next marker,
// every segment within the file. `size` is the file's length; `measured` what `measure` read of it.
Result<void, WholeProblem> readWhole(const Reader& read, uint64_t size, const Measured& measured);

}  // namespace kanvel::picture
