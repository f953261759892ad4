#pragma once

#include "api/APIRequest.h"

#include <QByteArray>

#include <optional>

// Turns the bytes of one received request into an APIRequest.
namespace HTTPRequestParser {

// Nothing when the bytes are not a whole request: no blank line after the
// header, a header that is not UTF-8, a request line without a target, a
// negative declared length, or fewer body bytes than declared. Bytes past the
// declared body are ignored.
std::optional<APIRequest> parse(const QByteArray& bytes);

// The request's header block alone (everything before the blank line) with
// a body that was delivered another way (a de-chunked upload).
std::optional<APIRequest> parseHead(QByteArrayView headerBlock, QByteArray body);

// The declared Content-Length; 0 without a blank line, without the header, or
// when its value is not a signed decimal integer that fits 64 bits.
qint64 contentLength(const QByteArray& bytes);
qint64 contentLengthOfHead(QByteArrayView headerBlock);

}  // namespace HTTPRequestParser
