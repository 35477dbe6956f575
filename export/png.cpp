// PNG output through libpng's simplified interface, which needs no setjmp in our code.
#include <png.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include "export/export.h"

namespace kob {

static std::vector<uint8_t> to_rgb(const uint32_t* pixels, size_t count)
{
    std::vector<uint8_t> rgb(count * 3);
    for (size_t i = 0; i < count; i++) {
        rgb[i * 3] = uint8_t(pixels[i] >> 16);
        rgb[i * 3 + 1] = uint8_t(pixels[i] >> 8);
        rgb[i * 3 + 2] = uint8_t(pixels[i]);
    }
    return rgb;
}

bool write_png(const std::string& path, const uint32_t* pixels, int width, int height,
               std::string& error)
{
    std::vector<uint8_t> rgb = to_rgb(pixels, size_t(width) * size_t(height));
    FILE* file = std::fopen(path.c_str(), "wb");
    if (!file) {
        error = std::strerror(errno);
        return false;
    }
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    image.width = png_uint_32(width);
    image.height = png_uint_32(height);
    image.format = PNG_FORMAT_RGB;
    bool written = png_image_write_to_stdio(&image, file, 0, rgb.data(), width * 3, nullptr);
    if (!written)
        error = image.message;
    if (std::fclose(file) != 0 && written) {
        error = std::strerror(errno);
        written = false;
    }
    return written;
}

}  // namespace kob
