#include "app/jpeg_image.h"

#include <csetjmp>
#include <cstdio>
#include <string>

#include <jpeglib.h>

#include "engine/io/errors.h"

namespace korvald::app {

namespace {

// libjpeg reports a fatal error through error_exit and expects it not to return; a C++
// exception must not unwind through the library's C frames, so it jumps back instead.
struct ErrorManager {
    jpeg_error_mgr base;
    std::jmp_buf resume;
    char message[JMSG_LENGTH_MAX];
};

void onFatalError(j_common_ptr info)
{
    auto* errors = reinterpret_cast<ErrorManager*>(info->err);
    (*info->err->format_message)(info, errors->message);
    std::longjmp(errors->resume, 1);
}

void onWarning(j_common_ptr, int)
{}

// Kept free of C++ objects with destructors, since longjmp may leave it.
bool decodeInto(const unsigned char* bytes, unsigned long size, QImage* image, char* message)
{
    jpeg_decompress_struct info;
    ErrorManager errors;
    info.err = jpeg_std_error(&errors.base);
    errors.base.error_exit = onFatalError;
    errors.base.emit_message = onWarning;
    errors.message[0] = '\0';
    if (setjmp(errors.resume)) {
        jpeg_destroy_decompress(&info);
        std::snprintf(message, JMSG_LENGTH_MAX, "%s", errors.message);
        return false;
    }
    jpeg_create_decompress(&info);
    jpeg_mem_src(&info, bytes, size);
    jpeg_read_header(&info, TRUE);
    if (info.jpeg_color_space != JCS_GRAYSCALE)
        info.out_color_space = JCS_RGB;
    jpeg_start_decompress(&info);
    const QImage::Format format =
        info.output_components == 1 ? QImage::Format_Grayscale8 : QImage::Format_RGB888;
    *image =
        QImage(static_cast<int>(info.output_width), static_cast<int>(info.output_height), format);
    while (info.output_scanline < info.output_height) {
        JSAMPROW row = image->scanLine(static_cast<int>(info.output_scanline));
        jpeg_read_scanlines(&info, &row, 1);
    }
    jpeg_finish_decompress(&info);
    jpeg_destroy_decompress(&info);
    return true;
}

} // namespace

QImage decodeJpeg(const QByteArray& data)
{
    QImage image;
    char message[JMSG_LENGTH_MAX] = {};
    if (!decodeInto(reinterpret_cast<const unsigned char*>(data.constData()),
                    static_cast<unsigned long>(data.size()), &image, message))
        throw Error(std::string("Cannot decode picture: ") + message);
    return image;
}

} // namespace korvald::app
