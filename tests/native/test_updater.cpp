/*
 * Tests the updater in four areas: version parsing and ordering, reading the update manifest,
 * installing packages through `PackageWriter`, and the move-aside helpers. The shared
 * `TwoKeysTest` fixture supplies a signing `tool` and the `trusted` and `stranger` keys.
 * `PackageWriterTest` creates a temporary directory holding an old executable with mode 0750.
 * Packages are written in chunks and then committed against the trusted key. Every test checks the
 * target's bytes, its permissions and the directory listing, so leftover temporary or moved-aside
 * files are caught.
 */
#include "plugins/updater_core.h"
#include "test_minisign_tool.h"
#include "platform/paths.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QJsonDocument>
#include <QJsonObject>

#include <filesystem>

using namespace qlmr;
namespace fs = std::filesystem;

namespace {

// Parses both strings and returns the sign of `updater::compare`; if a string fails to parse, it
// throws an error naming the first string that failed.
int cmp(const char* a, const char* b) {
    auto x = updater::Version::parse(QString::fromLatin1(a));
    auto y = updater::Version::parse(QString::fromLatin1(b));
    if (!x || !y) throw std::runtime_error(std::string("not a version: ") + (x ? b : a));
    return updater::compare(*x, *y);
}

TEST(UpdaterVersion, OrdersBySemanticVersionPrecedence) {
    struct Case {
        const char *older, *newer;
    } ascending[] = {
        {"0.4.1", "0.4.2"},
        {"0.4.1", "0.5.0"},
        {"0.9.9", "0.10.0"},  // numbers, not text
        {"0.4.1", "v1.0.0"},
        {"1.0.0-rc.1", "1.0.0"},  // a pre-release comes before its release
        {"1.0.0-alpha", "1.0.0-alpha.1"},
        {"1.0.0-alpha.1", "1.0.0-alpha.beta"},  // numeric identifiers before alphanumeric ones
        {"1.0.0-beta.2", "1.0.0-beta.11"},
        {"1.0.0-beta", "1.0.0-rc"},
        {"9.0.0", "99999999999999999999999.0.0"},
    };
    // Checks each pair in both directions, so the order must be antisymmetric. The last pair
    // requires a 23-digit major version, beyond 64-bit range, to still parse and sort above 9.
    for (const Case& c : ascending) {
        SCOPED_TRACE(std::string(c.older) + " < " + c.newer);
        EXPECT_LT(cmp(c.older, c.newer), 0);
        EXPECT_GT(cmp(c.newer, c.older), 0);
    }
    EXPECT_EQ(cmp("0.4.1", "0.4.1"), 0);
    // A leading "v" is accepted, and "+build.7" is ignored when comparing.
    EXPECT_EQ(cmp("0.4.1+build.7", "v0.4.1"), 0);  // build metadata does not count
    // Rejected inputs include: too few or too many components, a leading zero in a number, an
    // empty pre-release or build part, a numeric pre-release identifier with a leading zero, a
    // non-version word, and surrounding whitespace.
    for (const char* bad : {"", "0.4", "0.4.1.2", "01.0.0", "1.0.0-", "1.0.0-01", "1.0.0+", "latest", " 1.0.0"}) {
        EXPECT_FALSE(updater::Version::parse(QString::fromLatin1(bad))) << bad;
    }
}

using UpdaterTest = qlmr::testing::TwoKeysTest;

// Keys the platform entry by `currentTarget()` so the parser finds it; the other fields supply the
// body and date checked below.
QByteArray manifest(const QJsonObject& platformEntry, const QString& version = QStringLiteral("0.5.0")) {
    QJsonObject root{{QStringLiteral("version"), version},
                     {QStringLiteral("notes"), QStringLiteral("Fixes")},
                     {QStringLiteral("pub_date"), QStringLiteral("2025-06-01T12:00:00Z")},
                     {QStringLiteral("platforms"), QJsonObject{{updater::currentTarget(), platformEntry}}}};
    return QJsonDocument(root).toJson();
}

TEST_F(UpdaterTest, ReadsTheManifestAndRefusesUnusableOnes) {
    // The signature is over unrelated bytes, because `parseManifest` only checks that the field is
    // a well-formed signature file, not what it signs.
    const QString sig = QString::fromLatin1(tool->sign(trusted, "package").toBase64());
    const auto entry = [&](const QString& url, const QString& s) {
        return QJsonObject{{QStringLiteral("url"), url}, {QStringLiteral("signature"), s}};
    };
    QString error;
    auto offer = updater::parseManifest(manifest(entry(QStringLiteral("https://h.example/p?x=1"), sig)),
                                        updater::currentTarget(), &error);
    ASSERT_TRUE(offer) << error.toStdString();
    EXPECT_EQ(offer->version, QStringLiteral("0.5.0"));
    EXPECT_EQ(offer->body, QStringLiteral("Fixes"));
    EXPECT_EQ(offer->date, QStringLiteral("2025-06-01T12:00:00Z"));
    EXPECT_EQ(offer->url, QUrl(QStringLiteral("https://h.example/p?x=1")));
    // A signature made without the legacy flag is reported as prehashed.
    EXPECT_TRUE(offer->signature.prehashed);

    const QString good = QStringLiteral("http://127.0.0.1:1/p");
    struct Case {
        const char* what;
        QByteArray json;
        const char* reason;
    } cases[] = {
        {"not JSON", "<html>", "not a JSON object"},
        {"a list", "[]", "not a JSON object"},
        {"no version", QByteArray(R"({"platforms":{}})"), "no semantic version"},
        {"bad version", manifest(entry(good, sig), QStringLiteral("0.5")), "no semantic version"},
        {"no entry for this platform",
         QJsonDocument(QJsonObject{{QStringLiteral("version"), QStringLiteral("0.5.0")},
                                   {QStringLiteral("platforms"), QJsonObject{{QStringLiteral("other-arch"), entry(good, sig)}}}})
             .toJson(),
         "no package for "},
        {"file address", manifest(entry(QStringLiteral("file:///etc/passwd"), sig)), "the package address is not an http(s) address"},
        {"ftp address", manifest(entry(QStringLiteral("ftp://h.example/p"), sig)), "the package address is not an http(s) address"},
        {"relative address", manifest(entry(QStringLiteral("/p"), sig)), "the package address is not an http(s) address"},
        {"no address", manifest(QJsonObject{{QStringLiteral("signature"), sig}}), "the package address is not an http(s) address"},
        {"signature not base64", manifest(entry(good, QStringLiteral("#!"))), "the signature is not base64"},
        {"signature not minisign", manifest(entry(good, QStringLiteral("aGVsbG8="))), "the signature is not a minisign signature file"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QString reason;
        EXPECT_FALSE(updater::parseManifest(c.json, updater::currentTarget(), &reason));
        // Matches with `startsWith`, so reasons like "no package for " can be followed by the
        // target name.
        EXPECT_TRUE(reason.startsWith(QStringLiteral("the update manifest is not usable: ") + QLatin1String(c.reason)))
            << reason.toStdString();
    }
}

class PackageWriterTest : public UpdaterTest {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        target = toFsPath(dir.filePath(QStringLiteral("quillamar")));
        writeFile(target, oldExe);
        // Mode 0750 lets the tests confirm that an installed package takes the old executable's
        // permissions and that a refused one leaves them untouched.
        fs::permissions(target, fs::perms(0750));
    }

    static void writeFile(const fs::path& p, const QByteArray& bytes) {
        QFile f(fromFsPath(p));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        ASSERT_EQ(f.write(bytes), bytes.size());
    }

    QByteArray targetBytes() const {
        QFile f(fromFsPath(target));
        // Returns "<missing>" rather than empty bytes, so a deleted target never compares equal to
        // an empty package.
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
    }

    // Includes hidden entries, so dot-prefixed temporary or moved-aside files show up in the
    // listing.
    QStringList entries() const { return QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot); }

    // Writes the package in pieces, as a download does, and commits it against the trusted key.
    bool install(const QByteArray& package, const QByteArray& sigFile, QString* error) {
        updater::PackageWriter writer(target);
        if (!writer.open(error)) return false;
        // The temporary file must sit in the same directory as the target.
        EXPECT_EQ(QFileInfo(writer.temporaryPath()).absolutePath(), QFileInfo(dir.path()).absoluteFilePath());
        // Sends 4096-byte chunks: `newExe` is 19 + 50000 = 50019 bytes, giving 12 full chunks and
        // a last one of 867 bytes; an empty package makes no write calls.
        for (qsizetype at = 0; at < package.size(); at += 4096) {
            if (!writer.write(package.mid(at, 4096), error)) return false;
        }
        const auto sig = minisign::parseSignature(sigFile, error);
        // If the signature file does not parse, `error` is left set and `commit` never runs.
        return sig && writer.commit(trusted.parsed(), *sig, error);
    }

    QTemporaryDir dir;
    fs::path target;
    const QByteArray oldExe = QByteArray("old executable") + QByteArray(10'000, '\1');
    const QByteArray newExe = QByteArray("#!/bin/sh\necho new\n") + QByteArray(50'000, '#');
};

TEST_F(PackageWriterTest, InstallsASignedPackageOverTheTarget) {
    // Both runs share one fixture, so the legacy run installs over the first run's result; the
    // suffix makes the two packages differ.
    for (bool legacy : {false, true}) {
        SCOPED_TRACE(legacy ? "Ed" : "ED");
        const QByteArray package = newExe + (legacy ? "legacy" : "");
        QString error;
        ASSERT_TRUE(install(package, tool->sign(trusted, package, legacy), &error)) << error.toStdString();
        EXPECT_EQ(targetBytes(), package);
        // The package takes the executable's permissions, so it can be started.
        EXPECT_EQ(fs::status(target).permissions() & fs::perms::all, fs::perms(0750));
        EXPECT_EQ(entries(), QStringList{QStringLiteral("quillamar")});
    }
}

TEST_F(PackageWriterTest, RefusedPackagesLeaveTheTargetAndNoTemporaryFile) {
    QByteArray tampered = newExe;
    // Changes one byte in the middle while the signatures below still cover the untampered
    // `newExe`.
    tampered[tampered.size() / 2] = 'X';
    struct Case {
        const char* what;
        QByteArray package, sig;
        const char* reason;
    } cases[] = {
        {"tampered package", tampered, tool->sign(trusted, newExe), "the update package is refused: the signature does not match"},
        {"tampered legacy package", tampered, tool->sign(trusted, newExe, true),
         "the update package is refused: the signature does not match"},
        {"signed by another key", newExe, tool->sign(stranger, newExe), "the update package is refused: the signature was made with key"},
        {"empty download", QByteArray(), tool->sign(trusted, newExe), "the update package is refused: the signature does not match"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QString error;
        EXPECT_FALSE(install(c.package, c.sig, &error));
        EXPECT_TRUE(error.startsWith(QLatin1String(c.reason))) << error.toStdString();
        EXPECT_EQ(targetBytes(), oldExe);
        EXPECT_EQ(fs::status(target).permissions() & fs::perms::all, fs::perms(0750));
        EXPECT_EQ(entries(), QStringList{QStringLiteral("quillamar")});
    }
}

TEST_F(PackageWriterTest, MovingAsideRestoresTheTargetWhenThePackageCannotTakeItsPlace) {
    QString error;
    // The package path does not exist, so the replacement fails with errno 2, and the old
    // executable must be back in place afterwards.
    EXPECT_FALSE(updater::moveAsideAndPutInPlace(target.parent_path() / "no-package", target, &error));
    EXPECT_TRUE(error.startsWith(QStringLiteral("cannot replace the executable: No such file or directory (os error 2)"))) << error.toStdString();
    EXPECT_EQ(targetBytes(), oldExe);
    EXPECT_EQ(entries(), QStringList{QStringLiteral("quillamar")});

    // Only copies moved aside count as such: not the update in progress, nor other programs' files.
    for (const char* other : {".quillamar.update-1", ".quillamar-other.replaced-1", "quillamar.replaced-1"}) {
        writeFile(target.parent_path() / other, "x");
    }
    writeFile(target.parent_path() / ".quillamar.replaced-2", "x");
    const auto aside = updater::movedAsideCopies(target);
    ASSERT_EQ(aside.size(), 1u);
    EXPECT_EQ(aside[0].filename(), ".quillamar.replaced-2");
}

TEST_F(PackageWriterTest, AnAbandonedDownloadRemovesItsTemporaryFile) {
    {
        updater::PackageWriter writer(target);
        QString error;
        ASSERT_TRUE(writer.open(&error)) << error.toStdString();
        ASSERT_TRUE(writer.write(newExe.left(1000), &error));
        // While open, the directory holds the target and the partly written temporary file.
        EXPECT_EQ(entries().size(), 2);
    }
    // Destroying the writer without `commit` removes the temporary file and leaves the target
    // untouched.
    EXPECT_EQ(entries(), QStringList{QStringLiteral("quillamar")});
    EXPECT_EQ(targetBytes(), oldExe);
}

}  // namespace
