/*
 * Supports updating the executable: version ordering, this build's platform name, reading an
 * update manifest into an offer with a parsed minisign signature, and installing a downloaded
 * package. A PackageWriter is used in the order open, write for each chunk, then commit. It
 * streams the package into a hidden file beside the executable. commit forces the bytes to disk,
 * verifies the signature over them, and renames the file over the executable. A writer not
 * committed deletes its file when discarded or destroyed; on Windows the replaced executable stays
 * beside it under a hidden name that movedAsideCopies finds and removeFiles can delete.
 */
#include "updater_core.h"

#include "platform/paths.h"
#include "platform/platform.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QSysInfo>

#include <algorithm>

#ifdef Q_OS_UNIX
#include <unistd.h>
#endif
#ifdef _WIN32
#include <io.h>
#endif

namespace qlmr::updater {
namespace {

// Stores the text only when error is non-null and always returns false, so callers can return its
// result directly.
bool fail(QString* error, const QString& text) {
    if (error) *error = text;
    return false;
}

// Yields -1, 0 or 1; e.g. sign(-7) is 0 - 1 = -1.
int sign(int v) { return (v > 0) - (v < 0); }

QString describe(const std::error_code& ec) { return SysError::fromStd(ec).description(); }

// A 64-bit random number written in base 36, at most 13 characters, to make names unlikely to
// collide.
QString randomSuffix() { return QString::number(QRandomGenerator::global()->generate64(), 36); }

// Hidden names beside the executable: its update in progress and its copies moved aside.
QString besideName(const std::filesystem::path& target, const char* mark) {
    // E.g. a target "app" with kReplacedMark gives ".app.replaced-"; callers append a random
    // suffix.
    return QStringLiteral(".") + fromFsPath(target.filename()) + QLatin1String(mark);
}
constexpr const char* kUpdateMark = ".update-";
constexpr const char* kReplacedMark = ".replaced-";

bool isNumeric(const QString& s) {
    return !s.isEmpty() && std::all_of(s.begin(), s.end(), [](QChar c) { return c >= u'0' && c <= u'9'; });
}

// Numbers without leading zeros: the longer one is larger, equal lengths compare as text.
int compareNumbers(const QString& a, const QString& b) {
    // E.g. "10" against "9" is 1 by length alone, and "12" against "19" is -1 as text. This holds
    // only because parse refuses leading zeros in these numbers.
    if (a.size() != b.size()) return a.size() < b.size() ? -1 : 1;
    return sign(QString::compare(a, b));
}

}  // namespace

// An optional leading "v" is accepted, and build metadata after "+" is matched but dropped. E.g.
// "v1.2.3-rc.1+b7" gives 1, 2, 3 with pre-release ["rc", "1"].
std::optional<Version> Version::parse(const QString& text) {
    static const QRegularExpression re(QStringLiteral(
        "^v?(0|[1-9]\\d*)\\.(0|[1-9]\\d*)\\.(0|[1-9]\\d*)"
        "(?:-((?:0|[1-9]\\d*|\\d*[A-Za-z-][0-9A-Za-z-]*)(?:\\.(?:0|[1-9]\\d*|\\d*[A-Za-z-][0-9A-Za-z-]*))*))?"
        "(?:\\+[0-9A-Za-z-]+(?:\\.[0-9A-Za-z-]+)*)?$"));
    const auto m = re.match(text);
    if (!m.hasMatch()) return std::nullopt;
    Version v{m.captured(1), m.captured(2), m.captured(3), {}};
    if (m.hasCaptured(4)) v.preRelease = m.captured(4).split(QLatin1Char('.'));
    return v;
}

int compare(const Version& a, const Version& b) {
    // Major, then minor, then patch: the first difference decides.
    for (auto [x, y] : {std::pair{&a.major, &b.major}, {&a.minor, &b.minor}, {&a.patch, &b.patch}}) {
        if (int c = compareNumbers(*x, *y)) return c;
    }
    // A pre-release comes before its release.
    if (a.preRelease.isEmpty() || b.preRelease.isEmpty()) {
        // E.g. 1.0.0 against 1.0.0-rc gives 1 - 0 = 1; two releases give 0.
        return int(a.preRelease.isEmpty()) - int(b.preRelease.isEmpty());
    }
    for (qsizetype i = 0; i < std::min(a.preRelease.size(), b.preRelease.size()); ++i) {
        const QString& x = a.preRelease[i];
        const QString& y = b.preRelease[i];
        const bool nx = isNumeric(x), ny = isNumeric(y);
        int c = 0;
        if (nx && ny) {
            c = compareNumbers(x, y);
        } else if (nx != ny) {
            c = nx ? -1 : 1;  // numeric identifiers come first
        } else {
            // Two non-numeric identifiers compare case-sensitively as text.
            c = sign(QString::compare(x, y));
        }
        if (c) return c;
    }
    // Every shared identifier is equal, so the longer list is larger: rc.1 against rc.1.2 gives
    // -1.
    return sign(static_cast<int>(a.preRelease.size() - b.preRelease.size()));
}

QString currentTarget() {
#if defined(Q_OS_WIN)
    const QString os = QStringLiteral("windows");
#elif defined(Q_OS_MACOS)
    const QString os = QStringLiteral("darwin");
#else
    const QString os = QStringLiteral("linux");
#endif
    // Qt's architecture names are mapped to the manifest's, e.g. arm64 on macOS gives
    // "darwin-aarch64"; any other name, such as x86_64, passes unchanged.
    QString arch = QSysInfo::buildCpuArchitecture();
    if (arch == QLatin1String("arm64")) arch = QStringLiteral("aarch64");
    if (arch == QLatin1String("i386")) arch = QStringLiteral("i686");
    if (arch == QLatin1String("arm")) arch = QStringLiteral("armv7");
    return os + QLatin1Char('-') + arch;
}

// The scheme is compared case-insensitively, and an address without a host is refused.
bool isWebAddress(const QUrl& url) {
    const QString scheme = url.scheme().toLower();
    return url.isValid() && (scheme == QLatin1String("http") || scheme == QLatin1String("https")) &&
           !url.host().isEmpty();
}

std::optional<Offer> parseManifest(const QByteArray& json, const QString& target, QString* error) {
    // Sets the reason through fail, then converts to an empty optional Offer at each return.
    const auto bad = [&](const QString& why) {
        fail(error, QStringLiteral("the update manifest is not usable: ") + why);
        return std::nullopt;
    };
    QJsonParseError perr{};
    const QJsonDocument doc = QJsonDocument::fromJson(json, &perr);
    if (perr.error != QJsonParseError::NoError || !doc.isObject()) return bad(QStringLiteral("not a JSON object"));
    const QJsonObject root = doc.object();
    Offer offer;
    offer.version = root.value(QStringLiteral("version")).toString();
    const auto parsed = Version::parse(offer.version);
    if (!parsed) return bad(QStringLiteral("no semantic version"));
    offer.parsedVersion = *parsed;
    // Date and notes are optional; when absent they are empty strings.
    offer.date = root.value(QStringLiteral("pub_date")).toString();
    offer.body = root.value(QStringLiteral("notes")).toString();
    // A missing "platforms" object or target entry comes out undefined and is refused below.
    const QJsonValue entry = root.value(QStringLiteral("platforms")).toObject().value(target);
    if (!entry.isObject()) return bad(QStringLiteral("no package for ") + target);
    const QJsonObject pkg = entry.toObject();
    // In strict mode a malformed address makes the URL invalid, so isWebAddress refuses it.
    offer.url = QUrl(pkg.value(QStringLiteral("url")).toString(), QUrl::StrictMode);
    if (!isWebAddress(offer.url)) return bad(QStringLiteral("the package address is not an http(s) address"));
    // The field holds base64 of the signature text; any decoding error aborts rather than skipping
    // bad characters.
    const auto sigText = QByteArray::fromBase64Encoding(pkg.value(QStringLiteral("signature")).toString().toLatin1(),
                                                        QByteArray::AbortOnBase64DecodingErrors);
    QString sigError;
    const auto sig = sigText ? minisign::parseSignature(sigText.decoded, &sigError) : std::nullopt;
    if (!sig) return bad(sigText ? sigError : QStringLiteral("the signature is not base64"));
    offer.signature = *sig;
    return offer;
}

bool moveAsideAndPutInPlace(const std::filesystem::path& package, const std::filesystem::path& target, QString* error) {
    namespace fs = std::filesystem;
    std::error_code ec;
    fs::path aside;
    // Draws names until one is free; symlink_status counts a dangling link as taken.
    do {
        aside = target.parent_path() / toFsPath(besideName(target, kReplacedMark) + randomSuffix());
    } while (fs::exists(fs::symlink_status(aside, ec)));
    // The executable is moved off its name first, so the package can then take that name.
    fs::rename(target, aside, ec);
    if (ec) return fail(error, QStringLiteral("cannot move the running executable aside: ") + describe(ec));
    fs::rename(package, target, ec);
    if (!ec) return true;
    const QString why = describe(ec);
    // The package could not take the name, so the original is put back; if even that fails, the
    // error says where it now is.
    fs::rename(aside, target, ec);
    if (ec) {
        return fail(error, QStringLiteral("cannot replace the executable: ") + why + QStringLiteral("; it is now ") +
                               fromFsPath(aside));
    }
    return fail(error, QStringLiteral("cannot replace the executable: ") + why);
}

bool putInPlace(const std::filesystem::path& package, const std::filesystem::path& target, QString* error) {
#ifdef _WIN32
    return moveAsideAndPutInPlace(package, target, error);
#else
    // Elsewhere one rename replaces the existing file at the target name.
    std::error_code ec;
    std::filesystem::rename(package, target, ec);
    if (ec) return fail(error, QStringLiteral("cannot replace the executable: ") + describe(ec));
    return true;
#endif
}

std::vector<std::filesystem::path> movedAsideCopies(const std::filesystem::path& target) {
    const QString prefix = besideName(target, kReplacedMark);
    std::vector<std::filesystem::path> found;
    std::error_code ec;
    // An unreadable folder or a failed step ends the scan with what was found so far.
    for (std::filesystem::directory_iterator it(target.parent_path(), ec), end; !ec && it != end; it.increment(ec)) {
        if (fromFsPath(it->path().filename()).startsWith(prefix)) found.push_back(it->path());
    }
    return found;
}

std::vector<std::filesystem::path> removeFiles(const std::vector<std::filesystem::path>& files) {
    std::vector<std::filesystem::path> left;
    for (const auto& f : files) {
        std::error_code ec;
        std::filesystem::remove(f, ec);
        // Files that could not be removed are returned for the caller.
        if (ec) left.push_back(f);
    }
    return left;
}

PackageWriter::PackageWriter(std::filesystem::path target) : target_(std::move(target)) {}

PackageWriter::~PackageWriter() { discard(); }

void PackageWriter::discard() {
    // Nothing to do once committed, since the file is now the executable, or when open never made
    // a file.
    if (committed_ || file_.fileName().isEmpty()) return;
    file_.close();
    file_.remove();
}

bool PackageWriter::open(QString* error) {
    // A hidden name in the target's folder, so that the final rename stays on one file system.
    const QString dir = fromFsPath(target_.parent_path());
    // NewOnly refuses an existing name, so a clash tries another suffix, up to 8 names; any other
    // failure ends at once. The file is readable and writable by its owner only.
    for (int attempt = 0; attempt < 8; ++attempt) {
        const QString name = dir + QLatin1Char('/') + besideName(target_, kUpdateMark) + randomSuffix();
        file_.setFileName(name);
        if (file_.open(QIODevice::ReadWrite | QIODevice::NewOnly, QFileDevice::ReadOwner | QFileDevice::WriteOwner)) {
            return true;
        }
        if (QFile::exists(name)) continue;
        const QString why = file_.errorString();
        // Clearing the name keeps discard from deleting a file this writer did not create.
        file_.setFileName(QString());
        return fail(error, QStringLiteral("cannot write beside the executable: ") + why);
    }
    file_.setFileName(QString());
    return fail(error, QStringLiteral("cannot write beside the executable: no free file name"));
}

bool PackageWriter::write(const QByteArray& chunk, QString* error) {
    if (file_.write(chunk) != chunk.size()) {
        return fail(error, QStringLiteral("cannot write the update package: ") + file_.errorString());
    }
    size_ += chunk.size();
    return true;
}

bool PackageWriter::commit(const minisign::PublicKey& key, const minisign::Signature& sig, QString* error) {
    // Also catches a writer whose open failed or was never called.
    if (!file_.isOpen()) return fail(error, QStringLiteral("the update package was not received"));
    if (!file_.flush()) return fail(error, QStringLiteral("cannot write the update package: ") + file_.errorString());
    // The bytes must be on disk before the rename makes them the executable.
#ifdef _WIN32
    if (::_commit(file_.handle()) != 0) return fail(error, QStringLiteral("cannot write the update package to disk"));
#elif defined(Q_OS_UNIX)
    if (::fsync(file_.handle()) != 0) return fail(error, QStringLiteral("cannot write the update package to disk"));
#endif
    // Verify what is on disk: exactly the bytes the rename will put in place.
    if (!file_.seek(0)) return fail(error, QStringLiteral("cannot read the update package back"));
    QString why;
    if (!minisign::verify(key, sig, file_, &why)) {
        return fail(error, QStringLiteral("the update package is refused: ") + why);
    }
    file_.close();
    std::error_code ec;
    const std::filesystem::path temp = toFsPath(file_.fileName());
    // The package takes the executable's permissions, or 0755 when they cannot be read, plus all
    // owner rights so it stays runnable.
    auto perms = std::filesystem::status(target_, ec).permissions();
    if (ec || perms == std::filesystem::perms::unknown) perms = std::filesystem::perms(0755);
    std::filesystem::permissions(temp, perms | std::filesystem::perms::owner_all, ec);
    if (ec) return fail(error, QStringLiteral("cannot make the update package executable: ") + describe(ec));
    // On failure committed_ stays false, so discard deletes the package by name.
    if (!putInPlace(temp, target_, error)) return false;
    committed_ = true;
    return true;
}

}  // namespace qlmr::updater
