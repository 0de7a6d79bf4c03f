#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

class QIODevice;

namespace qlmr::minisign {

// A public-key file: an untrusted-comment line, then base64 of "Ed" + key id + Ed25519 key.
struct PublicKey {
    QByteArray keyId;  // 8 bytes
    QByteArray key;    // 32 bytes
    // The id as the key files print it.
    QString keyIdText() const;
};

// A signature file: untrusted comment, base64 of algorithm + key id + signature, trusted
// comment, base64 of the global signature over signature + trusted comment.
struct Signature {
    bool prehashed = false;  // "ED": the signature is over the BLAKE2b-512 hash of the data
    QByteArray keyId;        // 8 bytes
    QByteArray signature;    // 64 bytes
    QByteArray trustedComment;
    QByteArray globalSignature;  // 64 bytes
    QString keyIdText() const;
};

std::optional<PublicKey> parsePublicKey(const QByteArray& fileText, QString* error);
std::optional<Signature> parseSignature(const QByteArray& fileText, QString* error);

// True when the data (read from its current position to the end) carries a valid signature of
// this key and the trusted comment is signed too; otherwise false and the reason in *error.
bool verify(const PublicKey& key, const Signature& sig, QIODevice& data, QString* error);
bool verify(const PublicKey& key, const Signature& sig, const QByteArray& data, QString* error);

}  // namespace qlmr::minisign
