// PNG output through libpng's simplified interface, which needs no setjmp in our code.
#include <png.h>

#include <cstring>
#include <vector>

#include "export/export.h"
#include "tools/fileio/fileio.h"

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

// The whole picture is made in memory, then written as the file in one piece.
bool write_png(const std::string& path, const uint32_t* pixels, int width, int height,
               std::string& error)
{
    std::vector<uint8_t> rgb = to_rgb(pixels, size_t(width) * size_t(height));
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    image.width = png_uint_32(width);
    image.height = png_uint_32(height);
    image.format = PNG_FORMAT_RGB;
    // Room for the pixels stored as they are, which deflate never much exceeds; when that is
    // still too little, libpng says how much it needs.
    std::vector<uint8_t> png(rgb.size() + rgb.size() / 64 + 4096);
    png_alloc_size_t size = png.size();
    bool encoded =
        png_image_write_to_memory(&image, png.data(), &size, 0, rgb.data(), width * 3, nullptr);
    if (!encoded && size > png.size()) {
        png.resize(size);
        encoded =
            png_image_write_to_memory(&image, png.data(), &size, 0, rgb.data(), width * 3, nullptr);
    }
    if (!encoded) {
        error = path + ": cannot make the picture: " + image.message;
        return false;
    }
    return WriteFileAtomic(
        path, std::string_view(reinterpret_cast<const char*>(png.data()), size_t(size)), error);
}

}  // namespace kob
