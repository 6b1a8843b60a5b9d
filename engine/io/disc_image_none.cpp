/*
 * Refuses every disc image with an Error that names its location.
 */
#include "engine/io/disc_image.h"

#include "engine/io/errors.h"

namespace korvald {

std::unique_ptr<Disc> openDiscImage(const std::string& location)
{
    throw Error(location + ": disc images cannot be read yet");
}

} // namespace korvald
