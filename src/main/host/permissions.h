#pragma once

#include <QJsonObject>
#include <QString>
#include <QUrl>

#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <vector>

namespace qlmr {

// One allow or deny value of a scope: an address pattern or a path pattern.
struct ScopeEntry {
    QString url;
    QString path;
};

struct Scope {
    std::vector<ScopeEntry> allow;
    std::vector<ScopeEntry> deny;
};

// "https://host[:port]/path" with "**" for any text and "*" for any text without "/" in the path.
// Scheme, host and port must be equal (no port means the scheme's default).
class UrlPattern {
public:
    static std::optional<UrlPattern> parse(const QString& pattern);
    bool matches(const QUrl& url) const;

private:
    QString scheme_;
    QString host_;
    int port_ = -1;
    QString pathGlob_;
};

// Whole-address glob, "*" standing for any text: the opener's "https://*", "mailto:*".
bool globMatch(const QString& pattern, const QString& text);

// Parses an outside address for a scoped command. Refuses what would let a pattern match a
// different peer than the one contacted: invalid addresses and addresses with user-info.
std::optional<QUrl> parseRequestUrl(const QString& address);

// An address as it may appear in texts and logs: cut at its query string (tokens travel there),
// without its user-info (a name and password).
QString redactUrl(const QString& address);
// The same for every address inside a free text.
QString redactUrlsInText(const QString& text);

// The opener's check: the whole address against the scope's "scheme:*" style globs.
bool openerAllows(const Scope& scope, const QString& address);

// True when the address matches an allow value and no deny value of the scopes.
bool urlAllowed(const QUrl& url, const std::vector<const Scope*>& scopes);

// Resolves "$NAME" variables of path patterns to folders; nullopt when the folder is unknown.
using BaseDirResolver = std::function<std::optional<std::filesystem::path>(const QString& variable)>;

// The file-system scope: path patterns over base folders plus paths the user chose in dialogs.
// Paths are compared after normalisation and resolution of links, so ".." and symbolic links
// cannot leave the scope.
class FileScope {
public:
    FileScope() = default;
    FileScope(std::vector<const Scope*> scopes, BaseDirResolver resolver);
    bool allowed(const std::filesystem::path& path) const;
    // The same for a path that normalize() answered already.
    bool allowedNormalized(const std::filesystem::path& normalized) const;
    // Admits one exact path (a dialog selection) for the rest of the process.
    void admit(const std::filesystem::path& path);
    void admitTree(const std::filesystem::path& folder);

    static std::filesystem::path normalize(const std::filesystem::path& path);

private:
    struct Rule {
        std::filesystem::path base;
        bool recursive = false;
        bool deny = false;
    };
    std::vector<Rule> rules_;
    mutable std::mutex mutex_;
    std::set<std::filesystem::path> admitted_;
    std::vector<std::filesystem::path> admittedTrees_;
};

struct AclDecision {
    bool allowed = false;
    std::vector<const Scope*> scopes;  // command scopes of the matching grant entries
};

// The per-window grants of plugin commands with their scopes, plus each plugin's global scope.
class PermissionCatalogue {
public:
    // config: {"permissions": [ {window, grants: [{plugin, commands, scope?}]} ], "scopes": {plugin: scope},
    //          "httpAllowlist": [patterns]}
    static PermissionCatalogue fromJson(const QJsonObject& config);

    AclDecision check(const QString& windowLabel, const QString& plugin, const QString& command,
                      bool localOrigin = true) const;
    const Scope& globalScope(const QString& plugin) const;
    // Number of plugin commands granted to a window (each command once).
    std::size_t grantedCount(const QString& windowLabel) const;

private:
    std::vector<Scope> scopes_;  // command scopes, referenced by index
    // window label -> "plugin|command" -> indices of scopes (-1 for an entry without scope)
    std::map<QString, std::map<QString, std::vector<int>>> grants_;
    std::map<QString, Scope> global_;
};

// The fixed refusal texts.
QString aclRefusal(const QString& fullCommand);
QString urlRefusal(const QString& address);
QString openerRefusal(const QString& address);
QString pathRefusal(const QString& path);

}  // namespace qlmr
