/*
 * Builds the shared error for reading a value as the wrong kind.
 */
#include "app/settings/settings_store.h"

#include "engine/io/errors.h"

namespace korvald {

void throwInvalidDataType(const std::string& name)
{
    throw Error("Invalid data type for '" + name + "'");
}

} // namespace korvald
