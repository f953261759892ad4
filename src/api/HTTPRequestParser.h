#pragma once

#include "api/APIRequest.h"

#include <QByteArray>

#include <optional>

// Turns the bytes of one received request into an APIRequest.
namespace HTTPRequestParser {

// The request's header block alone (everything before the blank line) with
// its body, as RequestReader framed it. Nothing when the header is not
// UTF-8 or the request line has no target.
std::optional<APIRequest> parseHead(QByteArrayView headerBlock, QByteArray body);

// All the bytes of one request at once, framed as RequestReader frames them
// under its standard limits: nothing without a blank line after the header,
// with fewer body bytes than declared, with a Content-Length that is not
// digits only or is given twice, or where parseHead() gives nothing. Bytes
// past the declared body are ignored.
std::optional<APIRequest> parse(const QByteArray& bytes);

}  // namespace HTTPRequestParser
