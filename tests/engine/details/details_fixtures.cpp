#include "tests/engine/details/details_fixtures.h"

#include <fstream>
#include <iterator>
#include <stdexcept>
#include <variant>

namespace korvald {

void PrintTo(const StreamDetails& details, std::ostream* os)
{
    *os << (details.decoded ? "decoded" : "not decoded") << " \"" << details.text << "\"";
    for (const DetailField& field : details.fields) {
        *os << "\n  " << field.name << " = ";
        std::visit([os](const auto& value) { *os << value; }, field.value);
    }
    for (const std::string& warning : details.warnings) {
        *os << "\n  warning: " << warning;
    }
}

} // namespace korvald

namespace korvald::test {

Bytes detailsFixture(const std::string& name)
{
    const std::string path = std::string(KORVALD_DETAILS_DATA) + "/" + name;
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        throw std::runtime_error("cannot open fixture " + path);
    }
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

Bytes padded(std::initializer_list<std::uint8_t> header, std::size_t size)
{
    Bytes bytes(header);
    bytes.resize(size, 0);
    return bytes;
}

void append(Bytes& to, const Bytes& from)
{
    to.insert(to.end(), from.begin(), from.end());
}

const DetailField* findField(const StreamDetails& details, const std::string& name)
{
    for (const DetailField& field : details.fields) {
        if (field.name == name) {
            return &field;
        }
    }
    return nullptr;
}

std::optional<std::int64_t> intField(const StreamDetails& details, const std::string& name)
{
    const DetailField* field = findField(details, name);
    if (field == nullptr || !std::holds_alternative<std::int64_t>(field->value)) {
        return std::nullopt;
    }
    return std::get<std::int64_t>(field->value);
}

std::optional<std::string> textField(const StreamDetails& details, const std::string& name)
{
    const DetailField* field = findField(details, name);
    if (field == nullptr || !std::holds_alternative<std::string>(field->value)) {
        return std::nullopt;
    }
    return std::get<std::string>(field->value);
}

} // namespace korvald::test
