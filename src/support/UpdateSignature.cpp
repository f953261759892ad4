/*
 * Checks Ed25519 signatures with OpenSSL's one-shot DigestVerify, over either an in-memory buffer
 * or a memory-mapped file. Both entry points pass raw bytes to one helper. That helper builds the
 * key, verifies, and frees the key and the context through unique_ptr deleters on every return
 * path.
 */
#include "support/UpdateSignature.h"

#include <QFile>

#include <openssl/evp.h>

#include <memory>

namespace UpdateSignature {
namespace {

bool verifyBytes(const unsigned char* data, size_t size, const QByteArray& signature, const QByteArray& publicKey)
{
    // Wrong key or signature lengths fail before any OpenSSL object is created.
    if (publicKey.size() != 32 || signature.size() != 64)
        return false;
    const std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key(
        EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr,
                                    reinterpret_cast<const unsigned char*>(publicKey.constData()), 32),
        &EVP_PKEY_free);
    const std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
    // Ed25519 takes no separate digest, so the digest type is null and the whole message goes to a
    // single EVP_DigestVerify call.
    if (!key || !context || EVP_DigestVerifyInit(context.get(), nullptr, nullptr, nullptr, key.get()) != 1)
        return false;
    return EVP_DigestVerify(context.get(), reinterpret_cast<const unsigned char*>(signature.constData()), 64, data,
                            size)
           == 1;
}

}  // namespace

bool verify(const QByteArray& data, const QByteArray& signature, const QByteArray& publicKey)
{
    return verifyBytes(reinterpret_cast<const unsigned char*>(data.constData()), size_t(data.size()), signature,
                       publicKey);
}

bool verifyFile(const QString& path, const QByteArray& signature, const QByteArray& publicKey)
{
    QFile file(path);
    // An unreadable or empty file counts as not verified.
    if (!file.open(QIODevice::ReadOnly) || file.size() == 0)
        return false;
    uchar* mapped = file.map(0, file.size());
    if (!mapped)
        return false;
    const bool valid = verifyBytes(mapped, size_t(file.size()), signature, publicKey);
    // The mapping is released only after verifyBytes has finished reading it.
    file.unmap(mapped);
    return valid;
}

}  // namespace UpdateSignature
