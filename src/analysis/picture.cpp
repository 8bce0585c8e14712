// SPDX-License-Identifier: GPL-3.0-or-later
#include "analysis/picture.h"

#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <jpeglib.h>
#include <png.h>

namespace analysis {

namespace {

// 96 dots per inch, the resolution the picture is drawn at.
constexpr std::uint32_t kPixelsPerMetre = 3780;

void checkImage(const RgbImage& img)
{
    // Rejects zero or negative sizes and any buffer not exactly three bytes a pixel: a 2 × 3
    // picture needs 18 bytes. The product is taken in size_t so that it does not overflow int.
    if (img.width <= 0 || img.height <= 0 || img.rgb.size() != std::size_t(img.width) * std::size_t(img.height) * 3)
        throw std::runtime_error("the picture is empty or malformed");
}

void put16(std::string& out, std::uint32_t v)
{
    // Little-endian, low byte first: 0x1234 is written 0x34, 0x12.
    out += char(v & 0xFF);
    out += char((v >> 8) & 0xFF);
}
void put32(std::string& out, std::uint32_t v)
{
    // Two little-endian halves, low half first, giving the four bytes in little-endian order.
    put16(out, v & 0xFFFF);
    put16(out, v >> 16);
}

std::string lower(std::string s)
{
    // ASCII letters only; any other byte, such as part of a UTF-8 name, is kept as it is.
    for (char& c : s)
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    return s;
}

// ---- libpng: errors come back by longjmp to the one setjmp below, over
// plain C frames only.

struct PngError {
    // A plain array, so that the message outlives the longjmp without any C++ object to unwind.
    char text[200] = {};
};

void pngError(png_structp png, png_const_charp msg)
{
    auto* e = static_cast<PngError*>(png_get_error_ptr(png));
    std::snprintf(e->text, sizeof e->text, "%s", msg);
    // Jumps back to the setjmp in pngEncode; this handler never returns to libpng.
    png_longjmp(png, 1);
}
// Warnings are dropped; only errors stop the encoding.
void pngWarning(png_structp, png_const_charp) {}

struct PngBuffer {
    std::string* out;
    bool failed = false;
};

void pngWrite(png_structp png, png_bytep data, png_size_t length)
{
    auto* b = static_cast<PngBuffer*>(png_get_io_ptr(png));
    // An exception must not pass through libpng's C frames, so a failed append becomes a libpng
    // error, which jumps back by the same route.
    try {
        b->out->append(reinterpret_cast<const char*>(data), length);
    } catch (...) {
        b->failed = true;
        png_error(png, "out of memory");
    }
}
void pngFlush(png_structp) {}

// Returns false with `err` filled on failure.
bool pngEncode(const RgbImage& img, PngBuffer& buf, PngError& err)
{
    // `err` is the error pointer that pngError fills before it jumps.
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &err, pngError, pngWarning);
    if (!png) {
        std::snprintf(err.text, sizeof err.text, "cannot start the PNG encoder");
        return false;
    }
    png_infop info = png_create_info_struct(png);
    if (!info) {
        png_destroy_write_struct(&png, nullptr);
        std::snprintf(err.text, sizeof err.text, "cannot start the PNG encoder");
        return false;
    }
    // Nonzero only when pngError jumped back; both structures are freed there, and the partly
    // written `out` is left to the caller.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return false;
    }
    png_set_write_fn(png, &buf, pngWrite, pngFlush);
    // 8 bits a channel, three channels, rows in order from the top.
    png_set_IHDR(png, info, png_uint_32(img.width), png_uint_32(img.height), 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_set_pHYs(png, info, kPixelsPerMetre, kPixelsPerMetre, PNG_RESOLUTION_METER);
    // Flat colours and thin lines: unfiltered rows at level 3 are as small as
    // the default adaptive filters at level 6, in a quarter of the time.
    png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_NONE);
    png_set_compression_level(png, 3);
    png_write_info(png, info);
    // Each row starts `width` × 3 bytes after the one above, with no padding.
    for (int y = 0; y < img.height; ++y)
        png_write_row(png, img.rgb.data() + std::size_t(y) * std::size_t(img.width) * 3);
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return true;
}

// ---- libjpeg: the same pattern.

struct JpegError {
    jpeg_error_mgr mgr;
    std::jmp_buf jump;
    char text[JMSG_LENGTH_MAX] = {};
};

void jpegErrorExit(j_common_ptr cinfo)
{
    // Valid because `mgr` is JpegError's first member, and `cinfo->err` points at it.
    auto* e = reinterpret_cast<JpegError*>(cinfo->err);
    (*cinfo->err->format_message)(cinfo, e->text);
    // Returns to jpegEncode's setjmp instead of libjpeg's default, which ends the process.
    std::longjmp(e->jump, 1);
}
void jpegSilent(j_common_ptr) {}

bool jpegEncode(const RgbImage& img, int quality, unsigned char** data, unsigned long* size, JpegError& err)
{
    jpeg_compress_struct cinfo{};
    cinfo.err = jpeg_std_error(&err.mgr);
    err.mgr.error_exit = jpegErrorExit;
    // Messages that libjpeg would print on the standard error stream are dropped.
    err.mgr.output_message = jpegSilent;
    if (setjmp(err.jump)) {
        jpeg_destroy_compress(&cinfo);
        return false;
    }
    jpeg_create_compress(&cinfo);
    // libjpeg allocates and grows the output buffer itself; encodeJpeg frees it with std::free.
    jpeg_mem_dest(&cinfo, data, size);
    cinfo.image_width = JDIMENSION(img.width);
    cinfo.image_height = JDIMENSION(img.height);
    cinfo.input_components = 3;
    cinfo.in_color_space = JCS_RGB;
    // Must follow `in_color_space`, from which libjpeg chooses its default settings.
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, quality, TRUE); // baseline tables; sequential, not progressive
    cinfo.density_unit = 1;                  // dots per inch
    cinfo.X_density = 96;
    cinfo.Y_density = 96;
    jpeg_start_compress(&cinfo, TRUE);
    while (cinfo.next_scanline < cinfo.image_height) {
        JSAMPROW row =
            const_cast<JSAMPROW>(img.rgb.data() + std::size_t(cinfo.next_scanline) * std::size_t(img.width) * 3);
        jpeg_write_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    return true;
}

} // namespace

RgbImage blankPicture(int width, int height)
{
    RgbImage img;
    img.width = width;
    img.height = height;
    // Every byte 0xFF: a white picture. The size is checked only when the picture is encoded.
    img.rgb.assign(std::size_t(width) * std::size_t(height) * 3, 0xFF);
    return img;
}

PictureTarget pictureTarget(const std::string& path, int filterIndex)
{
    // "?" stands for a name too short to have that extension beside a base name, so a path of just
    // ".png" (four characters) gets one appended: ".png.png".
    const std::string e4 = path.size() > 4 ? lower(path.substr(path.size() - 4)) : "?";
    const std::string e5 = path.size() > 5 ? lower(path.substr(path.size() - 5)) : "?";
    if (e4 == ".png") return {path, PictureFormat::Png};
    if (e4 == ".jpg") return {path, PictureFormat::Jpeg};
    if (e4 == ".bmp") return {path, PictureFormat::Bmp};
    if (e5 == ".jpeg") return {path, PictureFormat::Jpeg};
    if (filterIndex == 1) return {path + ".jpg", PictureFormat::Jpeg};
    if (filterIndex == 2) return {path + ".bmp", PictureFormat::Bmp};
    return {path + ".png", PictureFormat::Png};
}

std::string encodeBmp(const RgbImage& img)
{
    checkImage(img);
    // Each BMP row is padded to a multiple of four bytes: a width of 5 gives 15 bytes, written as
    // 16.
    const std::uint32_t rowBytes = (std::uint32_t(img.width) * 3 + 3) & ~3u;
    const std::uint32_t dataBytes = rowBytes * std::uint32_t(img.height);
    std::string out;
    // 54 bytes of headers: 14 for the file header and 40 for the info header.
    out.reserve(54 + dataBytes);
    // File header.
    out += "BM";
    // File size, a reserved zero, then the offset of the pixel data.
    put32(out, 54 + dataBytes);
    put32(out, 0);
    put32(out, 54);
    // Info header: bottom-up rows, 24 bits, no compression.
    put32(out, 40);
    put32(out, std::uint32_t(img.width));
    // A positive height marks bottom-up rows, hence the loop below starts at the last row.
    put32(out, std::uint32_t(img.height));
    put16(out, 1);
    put16(out, 24);
    // Compression 0 (none), the data size, the resolution, then no palette colours and no
    // important colours.
    put32(out, 0);
    put32(out, dataBytes);
    put32(out, kPixelsPerMetre);
    put32(out, kPixelsPerMetre);
    put32(out, 0);
    put32(out, 0);
    for (int y = img.height - 1; y >= 0; --y) {
        const std::uint8_t* p = img.rgb.data() + std::size_t(y) * std::size_t(img.width) * 3;
        for (int x = 0; x < img.width; ++x, p += 3) {
            // BMP pixels are blue, green, red.
            out += char(p[2]);
            out += char(p[1]);
            out += char(p[0]);
        }
        // Zero bytes up to `rowBytes`: 1 byte for the 5-pixel example.
        out.append(rowBytes - std::uint32_t(img.width) * 3, '\0');
    }
    return out;
}

std::string encodePng(const RgbImage& img)
{
    checkImage(img);
    std::string out;
    PngBuffer buf{&out};
    PngError err;
    if (!pngEncode(img, buf, err)) throw std::runtime_error(std::string("PNG encoder: ") + err.text);
    return out;
}

std::string encodeJpeg(const RgbImage& img, int quality)
{
    checkImage(img);
    unsigned char* data = nullptr;
    unsigned long size = 0;
    JpegError err;
    const bool ok = jpegEncode(img, quality, &data, &size, err);
    std::string out;
    // The bytes are copied before the buffer is freed; the buffer is freed whether or not the
    // encoding succeeded.
    if (ok && data) out.assign(reinterpret_cast<const char*>(data), size);
    std::free(data);
    if (!ok) throw std::runtime_error(std::string("JPEG encoder: ") + err.text);
    return out;
}

void writePicture(const PictureTarget& target, const RgbImage& img)
{
    std::string bytes;
    try {
        // An encoding failure is rethrown with the path; a write failure keeps its own message.
        switch (target.format) {
        case PictureFormat::Bmp: bytes = encodeBmp(img); break;
        case PictureFormat::Png: bytes = encodePng(img); break;
        case PictureFormat::Jpeg: bytes = encodeJpeg(img, kJpegQuality); break;
        }
    } catch (const std::exception& e) {
        throw PictureWriteError("Cannot write file \"" + target.path + "\": " + e.what());
    }
    try {
        settings::writeFileAtomically(target.path, bytes);
    } catch (const settings::FileWriteError& e) {
        throw PictureWriteError(e.what());
    }
}

} // namespace analysis
