#pragma once

#include <QByteArray>
#include <QJsonValue>

#include <stdexcept>

// The JSON text of the export folder's files. Qt's own writer indents by four
// spaces, leaves "/" as it is and has no room for a space before ":"; the
// files are read by other tools and by the app's recovery in the layout
// below, so they are written here.
namespace JsonText {

enum class Layout {
    // No whitespace between tokens.
    compact,
    // Two-space indentation, one member or element per line, " : " between
    // key and value, object keys sorted.
    pretty,
};

// Thrown for a number that is not finite, which JSON cannot carry.
class EncodingError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Every "/" inside a string is written as "\/".
QByteArray write(const QJsonValue& value, Layout layout);

}  // namespace JsonText
