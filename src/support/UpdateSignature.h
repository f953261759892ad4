#pragma once

#include <QByteArray>
#include <QString>

// Ed25519 checks of downloaded updates (OpenSSL 3). The file is mapped, not
// read into memory.
namespace UpdateSignature {

// `publicKey`: the 32 raw key bytes; `signature`: 64 bytes.
bool verifyFile(const QString& path, const QByteArray& signature, const QByteArray& publicKey);
bool verify(const QByteArray& data, const QByteArray& signature, const QByteArray& publicKey);

}  // namespace UpdateSignature
