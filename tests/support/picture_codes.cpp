/*
 * Reads the bar and QR codes in a one-bit picture with zbar. Each picture pixel becomes a
 * scale-by-scale block of an 8-bit gray buffer: black is 0, white is 255. zbar scans that buffer,
 * and each symbol it finds comes back as its type name and its text.
 */
#include "support/picture_codes.h"

#include <zbar.h>

namespace ps::test {

std::vector<std::pair<std::string, std::string>> ReadPictureCodes(const MonoImage& picture,
                                                                  int scale) {
    using namespace zbar;  // its C interface, declared in a namespace for C++
    // At scale 3, a 100 by 50 picture gives a 300 by 150 buffer.
    const int w = picture.width * scale, h = picture.height * scale;
    std::vector<unsigned char> gray(static_cast<size_t>(w * h), 255);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            if (picture.black(x / scale, y / scale)) gray[static_cast<size_t>(y * w + x)] = 0;
    zbar_image_scanner_t* scanner = zbar_image_scanner_create();
    zbar_image_scanner_set_config(scanner, ZBAR_NONE, ZBAR_CFG_ENABLE, 1);
    // The QR texts as their bytes (UTF-8), not guessed into another character set.
    zbar_image_scanner_set_config(scanner, ZBAR_QRCODE, ZBAR_CFG_BINARY, 1);
    zbar_image_t* image = zbar_image_create();
    // Y800 is one gray byte per pixel, matching the buffer's layout.
    zbar_image_set_format(image, zbar_fourcc('Y', '8', '0', '0'));
    zbar_image_set_size(image, static_cast<unsigned>(w), static_cast<unsigned>(h));
    // No cleanup handler is given, so zbar only borrows the buffer; gray must outlive the scan.
    zbar_image_set_data(image, gray.data(), gray.size(), nullptr);
    zbar_scan_image(scanner, image);
    std::vector<std::pair<std::string, std::string>> codes;
    // The texts are copied into strings here, before the image that holds its symbols is
    // destroyed.
    for (const zbar_symbol_t* s = zbar_image_first_symbol(image); s; s = zbar_symbol_next(s))
        codes.emplace_back(zbar_get_symbol_name(zbar_symbol_get_type(s)), zbar_symbol_get_data(s));
    zbar_image_destroy(image);
    zbar_image_scanner_destroy(scanner);
    return codes;
}

}  // namespace ps::test
