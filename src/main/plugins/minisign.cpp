/*
 * Parses minisign public-key and signature files and checks detached Ed25519 signatures with
 * libsodium. parsePublicKey and parseSignature turn file text into PublicKey and Signature values,
 * and verify consumes both. verify first requires matching key ids. It then streams the data from
 * a QIODevice, hashing it with BLAKE2b for "ED" signatures or collecting it whole for "Ed". Next
 * it checks the data signature, and only then the global signature over the signature plus the
 * trusted comment. Every failure leaves a message in the optional error out-parameter through
 * fail.
 */
#include "minisign.h"

#include <QBuffer>
#include <QIODevice>
#include <QList>

#include <sodium.h>

#include <algorithm>

namespace qlmr::minisign {
namespace {

// Length of the key id that follows the two-byte algorithm tag in every decoded payload.
constexpr int kKeyIdBytes = 8;
// Read size for streaming the data: 65536 bytes per read.
constexpr int kChunk = 1 << 16;
const QByteArray kUntrusted = QByteArrayLiteral("untrusted comment: ");
const QByteArray kTrusted = QByteArrayLiteral("trusted comment: ");

// Splits on '\n' and chops a trailing '\r' so CRLF files parse too; trailing empty lines are
// dropped but inner ones stay and shift the indexes, e.g. "a\r\nb\r\n" gives ["a", "b"].
QList<QByteArray> lines(const QByteArray& text) {
    QList<QByteArray> out = text.split('\n');
    for (auto& l : out) {
        if (l.endsWith('\r')) l.chop(1);
    }
    while (!out.isEmpty() && out.last().isEmpty()) out.removeLast();
    return out;
}

// Writes the message only when error is non-null and always returns false, so callers can write
// return fail(...).
bool fail(QString* error, const QString& text) {
    if (error) *error = text;
    return false;
}

// Strict base64 with an exact length, so truncated or padded payloads are refused; a public key
// must decode to 2 + 8 + 32 = 42 bytes.
std::optional<QByteArray> decode(const QByteArray& line, int size, const QString& what, QString* error) {
    const auto r = QByteArray::fromBase64Encoding(line.trimmed(), QByteArray::AbortOnBase64DecodingErrors);
    if (!r || r.decoded.size() != size) {
        fail(error, what + QStringLiteral(" is not valid"));
        return std::nullopt;
    }
    return r.decoded;
}

// For id bytes 34 12 00 00 00 00 00 00, the reversed hex is 0000000000001234 and stripping gives
// "1234"; at least one digit is always kept.
QString idText(const QByteArray& id) {
    QByteArray reversed = id;
    std::reverse(reversed.begin(), reversed.end());
    // A little-endian number, printed as hexadecimal without leading zeros.
    QString hex = QString::fromLatin1(reversed.toHex().toUpper());
    while (hex.size() > 1 && hex.startsWith(QLatin1Char('0'))) hex.remove(0, 1);
    return hex;
}

// Called on every verify; sodium_init returns 1 when already initialised, which passes, and only a
// negative result fails.
bool sodiumReady(QString* error) {
    if (sodium_init() < 0) return fail(error, QStringLiteral("the signature library cannot be initialised"));
    return true;
}

}  // namespace

QString PublicKey::keyIdText() const { return idText(keyId); }
QString Signature::keyIdText() const { return idText(keyId); }

std::optional<PublicKey> parsePublicKey(const QByteArray& fileText, QString* error) {
    const auto l = lines(fileText);
    if (l.size() < 2 || !l[0].startsWith(kUntrusted)) {
        fail(error, QStringLiteral("the public key is not a minisign public-key file"));
        return std::nullopt;
    }
    const auto raw = decode(l[1], 2 + kKeyIdBytes + crypto_sign_PUBLICKEYBYTES, QStringLiteral("the public key"), error);
    if (!raw) return std::nullopt;
    if (!raw->startsWith("Ed")) {
        fail(error, QStringLiteral("the public key is not an Ed25519 key"));
        return std::nullopt;
    }
    return PublicKey{raw->mid(2, kKeyIdBytes), raw->mid(2 + kKeyIdBytes)};
}

// Needs four lines: untrusted comment, 74-byte payload (2 + 8 + 64), trusted comment, and a
// 64-byte global signature; lines after these are ignored.
std::optional<Signature> parseSignature(const QByteArray& fileText, QString* error) {
    const auto l = lines(fileText);
    if (l.size() < 4 || !l[0].startsWith(kUntrusted) || !l[2].startsWith(kTrusted)) {
        fail(error, QStringLiteral("the signature is not a minisign signature file"));
        return std::nullopt;
    }
    const auto raw = decode(l[1], 2 + kKeyIdBytes + crypto_sign_BYTES, QStringLiteral("the signature"), error);
    if (!raw) return std::nullopt;
    const auto global = decode(l[3], crypto_sign_BYTES, QStringLiteral("the global signature"), error);
    if (!global) return std::nullopt;
    Signature sig;
    const QByteArray alg = raw->left(2);
    // "ED" means the data was hashed before signing, "Ed" means raw data, and any other tag is
    // refused.
    if (alg == "ED") {
        sig.prehashed = true;
    } else if (alg != "Ed") {
        fail(error, QStringLiteral("the signature algorithm is not supported"));
        return std::nullopt;
    }
    sig.keyId = raw->mid(2, kKeyIdBytes);
    sig.signature = raw->mid(2 + kKeyIdBytes);
    // Keeps the comment bytes exactly as written after the prefix, because the global signature
    // covers them byte for byte.
    sig.trustedComment = l[2].mid(kTrusted.size());
    sig.globalSignature = *global;
    return sig;
}

// The key id check comes first so a wrong key gives a clear message instead of a bare mismatch.
bool verify(const PublicKey& key, const Signature& sig, QIODevice& data, QString* error) {
    if (!sodiumReady(error)) return false;
    if (sig.keyId != key.keyId) {
        return fail(error, QStringLiteral("the signature was made with key ") + sig.keyIdText() +
                               QStringLiteral(", not with the trusted key ") + key.keyIdText());
    }
    const auto* pk = reinterpret_cast<const unsigned char*>(key.key.constData());
    // "ED" signs the hash, so large packages are read in chunks; "Ed" signs the bytes themselves.
    crypto_generichash_state state;
    // Initialised even for "Ed", where it stays unused; the digest length is 64 bytes.
    crypto_generichash_init(&state, nullptr, 0, crypto_generichash_BYTES_MAX);
    QByteArray message;
    QByteArray chunk(kChunk, Qt::Uninitialized);
    for (;;) {
        // Reads from the current position until read returns 0; a negative count is a device error
        // and stops verification.
        const qint64 n = data.read(chunk.data(), kChunk);
        if (n < 0) return fail(error, QStringLiteral("the data cannot be read: ") + data.errorString());
        if (n == 0) break;
        if (sig.prehashed) {
            crypto_generichash_update(&state, reinterpret_cast<const unsigned char*>(chunk.constData()),
                                      static_cast<unsigned long long>(n));
        } else {
            // For "Ed" the whole data is held in memory, since the signature covers the bytes
            // themselves.
            message.append(chunk.constData(), n);
        }
    }
    if (sig.prehashed) {
        // For "ED" the message becomes just the 64-byte BLAKE2b digest of everything read.
        message.resize(crypto_generichash_BYTES_MAX);
        crypto_generichash_final(&state, reinterpret_cast<unsigned char*>(message.data()), crypto_generichash_BYTES_MAX);
    }
    if (crypto_sign_verify_detached(reinterpret_cast<const unsigned char*>(sig.signature.constData()),
                                    reinterpret_cast<const unsigned char*>(message.constData()),
                                    static_cast<unsigned long long>(message.size()), pk) != 0) {
        return fail(error, QStringLiteral("the signature does not match the data"));
    }
    // The global signature covers the raw 64-byte data signature followed by the trusted comment,
    // so neither can be swapped without this check failing.
    const QByteArray signedComment = sig.signature + sig.trustedComment;
    if (crypto_sign_verify_detached(reinterpret_cast<const unsigned char*>(sig.globalSignature.constData()),
                                    reinterpret_cast<const unsigned char*>(signedComment.constData()),
                                    static_cast<unsigned long long>(signedComment.size()), pk) != 0) {
        return fail(error, QStringLiteral("the trusted comment's signature does not match"));
    }
    return true;
}

// Copies the data because QBuffer takes a non-const pointer; the buffer starts at position 0, so
// the whole array is verified.
bool verify(const PublicKey& key, const Signature& sig, const QByteArray& data, QString* error) {
    QByteArray copy = data;
    QBuffer buffer(&copy);
    buffer.open(QIODevice::ReadOnly);
    return verify(key, sig, buffer, error);
}

}  // namespace qlmr::minisign
