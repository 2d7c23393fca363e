/*
 * Runs libtiff on files held in memory, through callbacks that get the MemoryTiff itself as their
 * handle and work on its File and Position. WriteLibtiffStrip has libtiff encode the data, and
 * LibtiffDecodeStrip stores given code unencoded. Both then close the writer, which completes the
 * file, and open its bytes again for reading.
 */
#include "tiff_strip.h"

#include <cstring>
#include <utility>

namespace test_data {
namespace {

// The handle is the this pointer given to TIFFClientOpen, so the object must stay at its address
// while the file is open.
MemoryTiff& Of(thandle_t handle) { return *static_cast<MemoryTiff*>(handle); }

tmsize_t ReadProc(thandle_t handle, void* buffer, tmsize_t size) {
  MemoryTiff& m = Of(handle);
  // A Position past the end leaves nothing to read, and the subtraction must not wrap.
  const size_t left = m.Position < m.File.size() ? m.File.size() - m.Position : 0;
  const size_t n = size_t(size) < left ? size_t(size) : left;
  if (n > 0) std::memcpy(buffer, m.File.data() + m.Position, n);
  m.Position += n;
  return tmsize_t(n);
}

tmsize_t WriteProc(thandle_t handle, void* buffer, tmsize_t size) {
  MemoryTiff& m = Of(handle);
  // Writing past the end grows the file, with zeros in any gap; writing inside it keeps the bytes
  // after.
  if (m.File.size() < m.Position + size_t(size)) m.File.resize(m.Position + size_t(size));
  if (size > 0) std::memcpy(m.File.data() + m.Position, buffer, size_t(size));
  m.Position += size_t(size);
  return size;
}

toff_t SeekProc(thandle_t handle, toff_t offset, int whence) {
  MemoryTiff& m = Of(handle);
  const size_t base = whence == SEEK_CUR ? m.Position : whence == SEEK_END ? m.File.size() : 0;
  // toff_t is unsigned, so a negative offset arrives as a huge value and the sum wraps round to
  // the right place.
  m.Position = size_t(base + offset);
  return m.Position;
}

int CloseProc(thandle_t) { return 0; }
toff_t SizeProc(thandle_t handle) { return Of(handle).File.size(); }

// libtiff reads straight from File's buffer, so File must not be resized while open for reading.
int MapProc(thandle_t handle, void** base, toff_t* size) {
  MemoryTiff& m = Of(handle);
  *base = m.File.data();
  *size = m.File.size();
  return 1;
}

// Returning 0 refuses the mapping: a file being written grows, and its buffer may move.
int NoMapProc(thandle_t, void**, toff_t*) { return 0; }
void UnmapProc(thandle_t, void*, toff_t) {}

// Call WholeRows first: a row of 0 bytes would divide by zero here.
void SetFields(TIFF* tiff, size_t size, const StripLayout& layout) {
  const size_t row_bytes = size_t(layout.Width) * layout.SamplesPerPixel;
  const uint32_t rows = size == 0 ? 1 : uint32_t(size / row_bytes);  // an empty strip still has a row
  TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, layout.Width);
  TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, rows);
  TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, 8);
  TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, layout.SamplesPerPixel);
  TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, layout.SamplesPerPixel == 3 ? PHOTOMETRIC_RGB : PHOTOMETRIC_MINISBLACK);
  TIFFSetField(tiff, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
  TIFFSetField(tiff, TIFFTAG_COMPRESSION, COMPRESSION_LZW);
  // The predictor is a field of the LZW codec, so libtiff knows it only once the compression is
  // set.
  TIFFSetField(tiff, TIFFTAG_PREDICTOR, layout.Differencing ? PREDICTOR_HORIZONTAL : PREDICTOR_NONE);
  // All rows in one strip, so strip 0 is the whole image.
  TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP, rows);
}

bool WholeRows(size_t size, const StripLayout& layout) {
  const size_t row_bytes = size_t(layout.Width) * layout.SamplesPerPixel;
  return row_bytes > 0 && size % row_bytes == 0;
}

}  // namespace

MemoryTiff::MemoryTiff(Bytes file, const char* mode) : File(std::move(file)) {
  // This setting holds for the whole process, not just for this file.
  TIFFSetWarningHandler(nullptr);
  const bool reading = mode[0] == 'r';
  tiff_ = TIFFClientOpen("memory", mode, this, ReadProc, WriteProc, SeekProc, CloseProc, SizeProc,
                         reading ? MapProc : NoMapProc, UnmapProc);
}

MemoryTiff::~MemoryTiff() { Close(); }

Bytes MemoryTiff::Close() {
  // Closing may still write through WriteProc, so File is copied only afterwards. A second call,
  // such as the destructor's, closes nothing.
  if (tiff_ != nullptr) TIFFClose(tiff_);
  tiff_ = nullptr;
  return File;
}

LibtiffStrip WriteLibtiffStrip(const Bytes& data, const StripLayout& layout) {
  LibtiffStrip strip;
  if (!WholeRows(data.size(), layout)) return strip;
  MemoryTiff out({}, "w");
  if (out.Handle() == nullptr) return strip;
  SetFields(out.Handle(), data.size(), layout);
  Bytes copy = data;  // libtiff may difference the bytes it is given in place
  if (TIFFWriteEncodedStrip(out.Handle(), 0, copy.data(), tmsize_t(copy.size())) < 0) return strip;
  MemoryTiff in(out.Close(), "r");
  if (in.Handle() == nullptr) return strip;
  Bytes code(size_t(TIFFRawStripSize(in.Handle(), 0)));
  const tmsize_t got = TIFFReadRawStrip(in.Handle(), 0, code.data(), tmsize_t(code.size()));
  if (got < 0) return strip;
  code.resize(size_t(got));
  strip.File = in.File;
  strip.Code = std::move(code);
  return strip;
}

Bytes LibtiffDecodeStrip(const Bytes& code, size_t size, const StripLayout& layout) {
  if (!WholeRows(size, layout)) return {};
  MemoryTiff out({}, "w");
  if (out.Handle() == nullptr) return {};
  SetFields(out.Handle(), size, layout);
  if (TIFFWriteRawStrip(out.Handle(), 0, const_cast<uint8_t*>(code.data()), tmsize_t(code.size())) < 0) return {};
  MemoryTiff in(out.Close(), "r");
  if (in.Handle() == nullptr) return {};
  Bytes data(size);
  // A short count is a failure too, so no partly decoded data is returned.
  if (TIFFReadEncodedStrip(in.Handle(), 0, data.data(), tmsize_t(size)) != tmsize_t(size)) return {};
  return data;
}

}  // namespace test_data
