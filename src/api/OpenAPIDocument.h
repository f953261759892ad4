#pragma once

#include <QByteArray>
#include <QString>

// The two documents that describe the local API: the OpenAPI 3.1 document at
// /openapi.json and the reference page at /docs, which loads the API
// explorer script from /docs/scalar.js.
namespace OpenAPIDocument {

// Pretty-printed JSON; the server URL names 127.0.0.1 and the port.
QByteArray json(quint16 port);
// The page with the token filled in (the empty text leaves it out).
QString docsHTML(const QString& token);

}  // namespace OpenAPIDocument
