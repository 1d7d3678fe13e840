#pragma once
// A small reader of XML property lists (the form of a bundle's Contents/Info.plist).
#include <cstdint>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace zorvy::update {

// A parse failure; `what()` names the problem and the byte offset.
class PropertyListError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct PropertyListValue {
    enum class Type { string, integer, real, boolean, date, data, array, dictionary };
    Type type = Type::string;
    std::string text;  // string, date (as written), data (decoded bytes)
    std::int64_t integer = 0;
    double real = 0;
    bool boolean = false;
    std::vector<PropertyListValue> array;
    std::map<std::string, PropertyListValue> dictionary;

    // The text of a string value, or nullptr for any other type.
    const std::string* stringValue() const { return type == Type::string ? &text : nullptr; }
    // The value of a dictionary's key, or nullptr.
    const PropertyListValue* find(const std::string& key) const;
};

namespace PropertyList {
// Parses an XML property list (<plist version="1.0"> holding one value). Binary and
// old-style text property lists are refused. Throws PropertyListError.
PropertyListValue parse(std::string_view bytes);
}  // namespace PropertyList

}  // namespace zorvy::update
