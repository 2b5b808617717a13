/*
 * Writes RGBA pixels to a PNG file with libpng's row interface and reads them back with its
 * simplified png_image interface. Both directions return false on failure and pass the reason
 * through setWhy, which accepts a null pointer. The writer's file is closed by its owner on each
 * return path, while the libpng structs are destroyed by hand.
 */
#include "png/png_file.h"

#include <png.h>

#include <cstdio>
#include <memory>

namespace {

struct FileCloser {
    void operator()(std::FILE* f) const
    {
        if (f)
            std::fclose(f);
    }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

void setWhy(std::string* why, const std::string& text)
{
    if (why)
        *why = text;
}

}  // namespace

bool pngWriteRgba(const std::string& path, unsigned width, unsigned height, const std::vector<std::uint8_t>& rgba,
                  std::string* why)
{
    // Widening width to size_t first keeps the product from wrapping in 32 bits where size_t is
    // larger. A 2 x 3 image needs exactly 24 bytes.
    if (width == 0 || height == 0 || rgba.size() != std::size_t{width} * height * 4) {
        setWhy(why, "the pixels do not match the size");
        return false;
    }
    File file(std::fopen(path.c_str(), "wb"));
    if (!file) {
        setWhy(why, "cannot open " + path + " for writing");
        return false;
    }
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    if (!info) {
        png_destroy_write_struct(&png, nullptr);
        setWhy(why, "libpng could not start");
        return false;
    }
    // libpng reports an error by jumping back here, so this must stand before the first call that
    // writes.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        setWhy(why, "libpng failed writing " + path);
        return false;
    }
    png_init_io(png, file.get());
    png_set_IHDR(png, info, width, height, 8, PNG_COLOR_TYPE_RGBA, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    for (unsigned y = 0; y < height; ++y)
        png_write_row(png, const_cast<png_bytep>(&rgba[std::size_t{y} * width * 4]));
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    // Buffered bytes may fail only now, and the closer ignores what fclose returns.
    if (std::fflush(file.get()) != 0) {
        setWhy(why, "cannot write " + path);
        return false;
    }
    return true;
}

bool pngReadRgba(const std::string& path, unsigned& width, unsigned& height, std::vector<std::uint8_t>& rgba,
                 std::string* why)
{
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str())) {
        setWhy(why, path + ": " + image.message);
        return false;
    }
    image.format = PNG_FORMAT_RGBA;
    std::vector<std::uint8_t> pixels(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr)) {
        setWhy(why, path + ": " + image.message);
        png_image_free(&image);
        return false;
    }
    // The outputs change only after a full read.
    width = image.width;
    height = image.height;
    rgba = std::move(pixels);
    return true;
}
