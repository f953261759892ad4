#pragma once

#include <QByteArray>
#include <QString>

// The two documents that describe the local API: the OpenAPI 3.1 document at
// /openapi.json and the reference page at /docs, which loads the API
// explorer script from /docs/scalar.js.
namespace OpenAPIDocument {

// Pretty-printed JSON; the server URL names 127.0.0.1 and the port.
QByteArray json(quint16 port);
// The page, which never carries the token: it takes it from its address
// fragment ("#token=…", which browsers never send to a server; the app's own
// view passes it so), else asks the reader for it once per browser session.
// The fragment's "appearance=light" or "appearance=dark" sets its look, else
// the desktop's preference does; a new fragment loads the page again.
QString docsHTML();

}  // namespace OpenAPIDocument
