/*
 * Saves the back buffer as PNG files and decides which game frames are drawn at all. Options queue
 * requests by frame number; screenshotBeginFrame switches the drawing on or off before a frame,
 * and screenshotFrameDone writes that frame's requests after it, so both must be given the same
 * number. screenshotWrite takes a picture at once. Both ways lead through writeShot, which copies
 * the back buffer, converts it to RGB, encodes it and logs the outcome.
 */
#include "kit/loop/screenshot.h"

#include <png.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <vector>

#include "kit/common/event_log.h"
#include "engine/d3d8/d3d8_driver.h"
#include "platform/d3d8/gl_device.h"

namespace {

struct Request {
    std::int32_t frame;
    std::string path;  // as given, for the log
    std::string file;  // where it goes
};

std::vector<Request> requests;
bool drawOnlyPictures = false;
bool lastFrameDrawn = true;
// Set when a caller finds the last frame undrawn and cleared by the next attempt at a picture;
// until then every frame is drawn.
bool pictureWanted = false;
std::int32_t frameWanted = -1;

// A pixel of a back-buffer format as 8-bit red, green and blue; false for a
// format the back buffer never takes.
bool toRgb(D3DFORMAT format, const std::uint8_t* p, std::uint8_t* rgb)
{
    switch (format) {
    case D3DFMT_A8R8G8B8:
    case D3DFMT_X8R8G8B8:
        // These pixels lie in memory as blue, green, red and then alpha or padding, so the order
        // is turned round.
        rgb[0] = p[2];
        rgb[1] = p[1];
        rgb[2] = p[0];
        return true;
    case D3DFMT_R5G6B5: {
        const unsigned v = p[0] | (p[1] << 8);
        // Multiplying before dividing maps the full range: 31 becomes 255, where a plain shift by
        // three would stop at 248. A green of 32 becomes 32 * 255 / 63 = 129.
        rgb[0] = static_cast<std::uint8_t>(((v >> 11) & 31) * 255 / 31);
        rgb[1] = static_cast<std::uint8_t>(((v >> 5) & 63) * 255 / 63);
        rgb[2] = static_cast<std::uint8_t>((v & 31) * 255 / 31);
        return true;
    }
    case D3DFMT_X1R5G5B5:
    case D3DFMT_A1R5G5B5: {
        const unsigned v = p[0] | (p[1] << 8);
        // Green has five bits here, so red starts one bit lower than in 5-6-5; the top bit, alpha
        // or padding, is ignored.
        rgb[0] = static_cast<std::uint8_t>(((v >> 10) & 31) * 255 / 31);
        rgb[1] = static_cast<std::uint8_t>(((v >> 5) & 31) * 255 / 31);
        rgb[2] = static_cast<std::uint8_t>((v & 31) * 255 / 31);
        return true;
    }
    default:
        return false;
    }
}

std::uint32_t bytesPerPixel(D3DFORMAT format)
{
    // Any other format counts as two bytes. For an unknown one the step does not matter, since
    // toRgb refuses its first pixel.
    return format == D3DFMT_A8R8G8B8 || format == D3DFMT_X8R8G8B8 ? 4 : 2;
}

bool writePng(const char* path, std::uint32_t width, std::uint32_t height, const std::vector<std::uint8_t>& rgb,
              std::string* error)
{
    FILE* file = std::fopen(path, "wb");
    if (!file) {
        *error = std::string("cannot be written: ") + std::strerror(errno);
        return false;
    }
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    if (!png || !info) {
        png_destroy_write_struct(&png, nullptr);
        std::fclose(file);
        *error = "out of memory";
        return false;
    }
    // libpng reports an error in the calls below by jumping back here, so this one branch frees
    // the structures and closes the file for all of them.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        std::fclose(file);
        *error = "the PNG writer failed";
        return false;
    }
    png_init_io(png, file);
    png_set_IHDR(png, info, width, height, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    for (std::uint32_t y = 0; y < height; ++y)
        png_write_row(png, const_cast<png_bytep>(rgb.data() + static_cast<std::size_t>(y) * width * 3));
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    // Closing flushes what is still buffered, so a full disk may show only now; the result decides
    // whether the picture counts as written.
    if (std::fclose(file) != 0) {
        *error = "cannot be written";
        return false;
    }
    return true;
}

// The back buffer through an image surface: the back buffer itself cannot
// be locked.
bool readBackBuffer(std::uint32_t* width, std::uint32_t* height, std::vector<std::uint8_t>* rgb, std::string* error)
{
    if (!d3d8Device) {
        *error = "no display device";
        return false;
    }
    IDirect3DSurface8* back = nullptr;
    if (FAILED(d3d8Device->GetBackBuffer(0, D3DBACKBUFFER_TYPE_MONO, &back)) || !back) {
        *error = "no back buffer";
        return false;
    }
    D3DSURFACE_DESC desc{};
    IDirect3DSurface8* copy = nullptr;
    // The copy takes the back buffer's own format because CopyRects does not convert. The chain
    // stops at the first failure, and copy may then still be null.
    bool ok = SUCCEEDED(back->GetDesc(&desc)) &&
              SUCCEEDED(d3d8Device->CreateImageSurface(desc.Width, desc.Height, desc.Format, &copy)) && copy &&
              SUCCEEDED(d3d8Device->CopyRects(back, nullptr, 0, copy, nullptr));
    back->Release();
    D3DLOCKED_RECT locked{};
    if (ok)
        ok = SUCCEEDED(copy->LockRect(&locked, nullptr, D3DLOCK_READONLY));
    if (!ok) {
        if (copy)
            copy->Release();
        *error = "the back buffer cannot be read";
        return false;
    }
    *width = desc.Width;
    *height = desc.Height;
    rgb->assign(static_cast<std::size_t>(desc.Width) * desc.Height * 3, 0);
    const std::uint32_t step = bytesPerPixel(desc.Format);
    for (std::uint32_t y = 0; y < desc.Height && ok; ++y) {
        // Pitch is the distance between rows in the surface and can exceed the width in bytes,
        // while the RGB rows are packed without gaps.
        const auto* row = static_cast<const std::uint8_t*>(locked.pBits) + static_cast<std::size_t>(y) * locked.Pitch;
        for (std::uint32_t x = 0; x < desc.Width && ok; ++x)
            ok = toRgb(desc.Format, row + x * step, rgb->data() + (static_cast<std::size_t>(y) * desc.Width + x) * 3);
    }
    copy->UnlockRect();
    copy->Release();
    if (!ok)
        *error = "the back buffer's format is not one of the display formats";
    return ok;
}

// Writes the picture to file and logs it under the name it was asked by.
bool writeShot(const char* file, const char* path, std::string* error)
{
    // Cleared even if the picture then fails, so that one failure does not keep the drawing on.
    pictureWanted = false;
    std::string reason;
    std::uint32_t width = 0, height = 0;
    std::vector<std::uint8_t> rgb;
    const bool ok = path && *path && readBackBuffer(&width, &height, &rgb, &reason) &&
                    writePng(file, width, height, rgb, &reason);
    if (!path || !*path)
        reason = "no file named";
    EventLine line("screenshot");
    line.add("path", path ? path : "").add("ok", ok ? 1 : 0);
    if (ok)
        line.add("width", width).add("height", height);
    else
        line.add("reason", reason);
    if (!ok)
        std::fprintf(stderr, "zept: screenshot %s: %s\n", path ? path : "", reason.c_str());
    if (error)
        *error = reason;
    return ok;
}

}  // namespace

bool screenshotAddOption(const char* text)
{
    if (!text)
        return false;
    char* end = nullptr;
    const long frame = std::strtol(text, &end, 10);
    // "12:a.png" gives frame 12 and file "a.png". ":a.png" has no number and "12:" no file, so
    // both are refused; the upper limit also keeps the frame within 32 bits.
    if (end == text || *end != ':' || frame < 1 || frame > 100000000 || !end[1])
        return false;
    // Written in the folder the program was started in, whatever it makes
    // current later.
    std::error_code error;
    const std::filesystem::path file = std::filesystem::absolute(end + 1, error);
    requests.push_back({static_cast<std::int32_t>(frame), end + 1, error ? std::string(end + 1) : file.string()});
    return true;
}

void screenshotClear()
{
    requests.clear();
}

void screenshotDrawOnlyPictures(bool on)
{
    drawOnlyPictures = on;
    pictureWanted = false;
    frameWanted = -1;
    // Until a frame asks for its picture: what start-up shows (the logo
    // videos, the legal screen) is never one.
    glDeviceSetDrawing(!on);
}

void screenshotDrawFrame(std::int32_t frame)
{
    frameWanted = frame;
}

void screenshotBeginFrame(std::int32_t frame)
{
    // With the drawing left out, a frame is still drawn for a waiting picture, for the announced
    // frame or for a queued request.
    bool draw = !drawOnlyPictures || pictureWanted || frame == frameWanted;
    for (const Request& request : requests)
        draw = draw || request.frame == frame;
    glDeviceSetDrawing(draw);
    lastFrameDrawn = draw;
}

bool screenshotLastFrameDrawn()
{
    // A false answer also books the drawing, so the caller can run one more frame and then take
    // its picture.
    if (!lastFrameDrawn)
        pictureWanted = true;
    return lastFrameDrawn;
}

void screenshotFrameDone(std::int32_t frame)
{
    // Requests stay in the list, and several for one frame each write their own file. A failure is
    // logged and does not stop the rest.
    for (const Request& request : requests) {
        if (request.frame == frame)
            writeShot(request.file.c_str(), request.path.c_str(), nullptr);
    }
}

bool screenshotWrite(const char* path, std::string* error)
{
    return writeShot(path, path, error);
}
