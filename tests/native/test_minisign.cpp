/*
 * Tests the minisign parser and verifier against key pairs and signatures made by the real
 * minisign tool, using the suite-wide keys from TwoKeysTest. Each test starts from a genuine file
 * and derives damaged or swapped variants. It splits the file into lines, edits one line either as
 * base64-decoded bytes or as plain text, and joins the lines again. The check helper runs the same
 * three stages in order (parse the key, parse the signature, verify) and stops at the first
 * refusal, so the reason string always comes from the stage that refused.
 */
#include "plugins/minisign.h"
#include "test_minisign_tool.h"

#include <gtest/gtest.h>

#include <QList>

#include <functional>

using namespace qlmr;

namespace {

// Line i of a key or signature file, decoded, changed and put back.
QByteArray editLine(const QByteArray& file, int i, const std::function<void(QByteArray&)>& change) {
    // Splitting on '\n' keeps a trailing empty element when the file ends in a newline, so the
    // join below restores that newline unchanged.
    QList<QByteArray> lines = file.split('\n');
    // Index i must name an existing line; the decoded bytes are what the callback edits.
    QByteArray raw = QByteArray::fromBase64(lines[i]);
    change(raw);
    // Re-encoding yields padded base64 again, so a change of length, such as chop or append, still
    // gives a line that decodes.
    lines[i] = raw.toBase64();
    return lines.join('\n');
}

// Unlike editLine, the text goes in as-is, so it can be a line that is not base64 or one that
// lacks a required prefix.
QByteArray replaceLine(const QByteArray& file, int i, const QByteArray& text) {
    QList<QByteArray> lines = file.split('\n');
    lines[i] = text;
    return lines.join('\n');
}

class MinisignTest : public qlmr::testing::TwoKeysTest {
protected:
    // Each stage writes its reason into why, and an empty optional ends the check before the later
    // stages run.
    static bool check(const QByteArray& pubFile, const QByteArray& sigFile, const QByteArray& data, QString* why) {
        auto key = minisign::parsePublicKey(pubFile, why);
        if (!key) return false;
        auto sig = minisign::parseSignature(sigFile, why);
        if (!sig) return false;
        return minisign::verify(*key, *sig, data, why);
    }
};

// The first line of the public file must equal the fixed prefix plus keyIdText, so keyIdText has
// to reproduce the tool's own rendering of the id.
TEST_F(MinisignTest, KeyIdReadsAsTheKeyFilePrintsIt) {
    const QByteArray comment = trusted.publicFile.split('\n').first();
    EXPECT_EQ("untrusted comment: minisign public key " + trusted.parsed().keyIdText().toStdString(),
              comment.toStdString());
}

TEST_F(MinisignTest, VerifiesBothFormsAndRefusesEveryAlteration) {
    // The filler makes offset 100 000 fall inside the data, where the one-byte-changed case turns
    // an 'x' into a 'y'.
    const QByteArray data = QByteArray("#!/bin/sh\necho new version\n") + QByteArray(200'000, 'x');
    // false asks the tool for a prehashed signature and true for one over the raw bytes; the
    // assertion below checks that the parser reads the prehashed flag back.
    for (bool legacy : {false, true}) {
        SCOPED_TRACE(legacy ? "Ed" : "ED");
        const QByteArray sig = tool->sign(trusted, data, legacy);
        QString why;
        ASSERT_TRUE(check(trusted.publicFile, sig, data, &why)) << why.toStdString();
        ASSERT_EQ(minisign::parseSignature(sig, &why)->prehashed, !legacy);

        // A signature file that went through a CRLF conversion still reads.
        QByteArray crlf = sig;
        // Every newline becomes CRLF, including the one ending the last line.
        crlf.replace("\n", "\r\n");
        EXPECT_TRUE(check(trusted.publicFile, crlf, data, &why)) << why.toStdString();

        QByteArray flipped = data;
        flipped[100'000] = 'y';
        // Same data, other key, so only the signer differs from sig.
        const QByteArray otherSig = tool->sign(stranger, data, legacy);
        // The stranger's key under the trusted key's id: the id matches, the key does not.
        const QByteArray forgedKey = editLine(stranger.publicFile, 1, [&](QByteArray& raw) {
            // Bytes 2 to 9 of the decoded key line are overwritten with the trusted id, so the
            // key-id check passes and the refusal must come from the signature check itself.
            raw.replace(2, 8, trusted.parsed().keyId);
        });
        const QByteArray otherComment = replaceLine(sig, 2, "trusted comment: timestamp:0\tfile:other");
        // Keeps the trusted main signature but takes the global signature from the stranger's
        // signature over the same data.
        const QByteArray swappedGlobal = replaceLine(sig, 3, otherSig.split('\n')[3]);
        struct Case {
            const char* what;
            QByteArray pub, sig, data;
            const char* reason;
        } cases[] = {
            {"one byte changed", trusted.publicFile, sig, flipped, "the signature does not match the data"},
            {"one byte appended", trusted.publicFile, sig, data + '\n', "the signature does not match the data"},
            {"cut short", trusted.publicFile, sig, data.left(data.size() - 1), "the signature does not match the data"},
            {"signed by another key", trusted.publicFile, otherSig, data, "the signature was made with key "},
            {"another key under the trusted id", forgedKey, sig, data, "the signature does not match the data"},
            {"trusted comment changed", trusted.publicFile, otherComment, data, "the trusted comment's signature does not match"},
            {"global signature of another file", trusted.publicFile, swappedGlobal, data,
             "the trusted comment's signature does not match"},
        };
        // Reasons are matched by prefix, since the wrong-key reason carries text after its fixed
        // start.
        for (const Case& c : cases) {
            SCOPED_TRACE(c.what);
            QString reason;
            EXPECT_FALSE(check(c.pub, c.sig, c.data, &reason));
            EXPECT_TRUE(reason.startsWith(QLatin1String(c.reason))) << reason.toStdString();
        }
    }
}

// Empty data signs and verifies like any other data, and one zero byte must not pass as empty.
TEST_F(MinisignTest, EmptyDataHasItsOwnSignature) {
    const QByteArray sig = tool->sign(trusted, QByteArray());
    QString why;
    EXPECT_TRUE(check(trusted.publicFile, sig, QByteArray(), &why)) << why.toStdString();
    EXPECT_FALSE(check(trusted.publicFile, sig, QByteArray(1, '\0'), &why));
}

// Each case goes to one parser and expects the reason verbatim, so these strings fix the exact
// wording of the parse errors.
TEST_F(MinisignTest, RefusesMalformedFiles) {
    const QByteArray sig = tool->sign(trusted, "data");
    const QByteArray pub = trusted.publicFile;
    struct Case {
        const char* what;
        QByteArray text;
        bool isKey;
        const char* reason;
    } cases[] = {
        {"empty key", "", true, "the public key is not a minisign public-key file"},
        {"key without comment", pub.split('\n')[1], true, "the public key is not a minisign public-key file"},
        {"key line not base64", replaceLine(pub, 1, "RWQ*not-base64*"), true, "the public key is not valid"},
        {"key too short", editLine(pub, 1, [](QByteArray& r) { r.chop(1); }), true, "the public key is not valid"},
        {"key of another algorithm", editLine(pub, 1, [](QByteArray& r) { r[1] = 'D'; }), true,
         "the public key is not an Ed25519 key"},
        {"empty signature", "", false, "the signature is not a minisign signature file"},
        {"signature without trusted comment", sig.split('\n').mid(0, 2).join('\n'), false,
         "the signature is not a minisign signature file"},
        {"trusted comment prefix missing", replaceLine(sig, 2, "comment: x"), false,
         "the signature is not a minisign signature file"},
        {"signature too long", editLine(sig, 1, [](QByteArray& r) { r.append('\0'); }), false, "the signature is not valid"},
        {"global signature too short", editLine(sig, 3, [](QByteArray& r) { r.chop(1); }), false,
         "the global signature is not valid"},
        {"unknown algorithm", editLine(sig, 1, [](QByteArray& r) { r[1] = 'x'; }), false,
         "the signature algorithm is not supported"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QString reason;
        // The key flag chooses the parser, and only whether it returned a value matters here.
        const bool parsed = c.isKey ? minisign::parsePublicKey(c.text, &reason).has_value()
                                    : minisign::parseSignature(c.text, &reason).has_value();
        EXPECT_FALSE(parsed);
        EXPECT_EQ(reason, QLatin1String(c.reason));
    }
}

}  // namespace
