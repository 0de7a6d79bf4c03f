#pragma once

#include "minisign.h"

#include <QByteArray>
#include <QFile>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <filesystem>
#include <optional>
#include <vector>

namespace qlmr::updater {

// A semantic version; build metadata is kept out of the comparison.
struct Version {
    QString major, minor, patch;  // digits without leading zeros, compared as numbers of any size
    QStringList preRelease;
    static std::optional<Version> parse(const QString& text);  // an optional leading "v" is allowed
};
// Precedence of semantic versions: < 0, 0 or > 0.
int compare(const Version& a, const Version& b);

// The manifest's key for the packages of this build, e.g. "linux-x86_64".
QString currentTarget();

// True for an absolute http(s) address with a host.
bool isWebAddress(const QUrl& url);

// What the update manifest offers for one target.
struct Offer {
    QString version;  // as the manifest writes it
    Version parsedVersion;
    QString date;  // pub_date, empty when absent
    QString body;  // notes, empty when absent
    QUrl url;
    minisign::Signature signature;
};

// Reads the update manifest:
//   {"version", "notes"?, "pub_date"?, "platforms": {TARGET: {"url", "signature"}}}
// where signature is base64 of the minisign signature file. nullopt with the reason when the
// manifest is unusable or offers nothing for this target.
std::optional<Offer> parseManifest(const QByteArray& json, const QString& target, QString* error);

// Puts a verified package at the target, for a target that is the running executable. Windows can
// neither replace nor remove a running executable, only rename it: it is moved aside (".NAME.replaced-…"
// beside it), the package takes its place, and the moved copy is removed at the next start. Where
// a rename replaces a running executable (Linux), it is just that rename.
bool putInPlace(const std::filesystem::path& package, const std::filesystem::path& target, QString* error);
// The Windows form of putInPlace; when the package cannot take the target's place, the target is
// moved back.
bool moveAsideAndPutInPlace(const std::filesystem::path& package, const std::filesystem::path& target, QString* error);
// Copies of the executable that earlier updates moved aside.
std::vector<std::filesystem::path> movedAsideCopies(const std::filesystem::path& target);
// Removes what it can of them; answers the ones still there (still running, as the process that
// installed the update may be for a moment).
std::vector<std::filesystem::path> removeFiles(const std::vector<std::filesystem::path>& files);

// Receives a package in a temporary file beside the target and puts it in place only once its
// signature verifies. Until commit() succeeds the target is never touched, and the temporary
// file is removed whenever the package does not get installed.
class PackageWriter {
public:
    explicit PackageWriter(std::filesystem::path target);
    ~PackageWriter();
    PackageWriter(const PackageWriter&) = delete;
    PackageWriter& operator=(const PackageWriter&) = delete;

    bool open(QString* error);
    bool write(const QByteArray& chunk, QString* error);
    qint64 size() const { return size_; }
    QString temporaryPath() const { return file_.fileName(); }
    // Verifies the bytes on disk, gives them the target's permissions (executable at least for
    // its owner) and puts them in place (putInPlace).
    bool commit(const minisign::PublicKey& key, const minisign::Signature& sig, QString* error);

private:
    void discard();

    std::filesystem::path target_;
    QFile file_;
    qint64 size_ = 0;
    bool committed_ = false;
};

}  // namespace qlmr::updater
