/*
 * Checks plugin commands, outside addresses and file paths against the grants and scopes of a JSON
 * configuration. PermissionCatalogue::fromJson turns the configuration into per-window grants
 * keyed "plugin|command", each holding indices into one vector of command scopes, plus a global
 * scope per plugin. check answers whether a command is granted and hands back pointers to its
 * scopes. Those scopes then feed urlAllowed, which matches parsed UrlPattern values, openerAllows,
 * which matches whole-address globs, or FileScope, which resolves path patterns to base folders
 * once and compares normalised paths. FileScope also keeps paths admitted at run time behind its
 * mutex.
 */
#include "permissions.h"

#include "platform/paths.h"

#include <QJsonArray>
#include <QRegularExpression>

#include <deque>
#include <system_error>

namespace qlmr {
namespace {

int defaultPort(const QString& scheme) {
    if (scheme == QLatin1String("https")) return 443;
    if (scheme == QLatin1String("http")) return 80;
    // Any other scheme gets -1, the same value QUrl::port answers for an address without a port,
    // so such a pattern and address meet only when neither names a port.
    return -1;
}

// "**" matches any text, "*" any text without "/", everything else itself.
QRegularExpression pathGlobRegex(const QString& glob) {
    QString re = QStringLiteral("\\A");
    for (int i = 0; i < glob.size(); ++i) {
        if (glob[i] == QLatin1Char('*')) {
            if (i + 1 < glob.size() && glob[i + 1] == QLatin1Char('*')) {
                re += QStringLiteral(".*");
                // Both stars are consumed; "***" therefore yields ".*" followed by "[^/]*".
                ++i;
            } else {
                re += QStringLiteral("[^/]*");
            }
        } else {
            re += QRegularExpression::escape(QString(glob[i]));
        }
    }
    re += QStringLiteral("\\z");
    // Without this option ".*" would stop at a line break in the path.
    return QRegularExpression(re, QRegularExpression::DotMatchesEverythingOption);
}

// Missing arrays give empty lists, and an element that is not an object gives an entry with both
// fields empty, which every check skips.
Scope scopeFromJson(const QJsonObject& o) {
    Scope s;
    auto read = [](const QJsonArray& a, std::vector<ScopeEntry>& out) {
        for (const auto& v : a) {
            const QJsonObject e = v.toObject();
            out.push_back(ScopeEntry{e.value(QStringLiteral("url")).toString(), e.value(QStringLiteral("path")).toString()});
        }
    };
    read(o.value(QStringLiteral("allow")).toArray(), s.allow);
    read(o.value(QStringLiteral("deny")).toArray(), s.deny);
    return s;
}

// Compares whole components, not text: base "/data" and path "/database" differ at "data" against
// "database", so the path is not within it.
bool isWithin(const std::filesystem::path& path, const std::filesystem::path& base, bool strictlyBelow) {
    auto p = path.begin();
    for (auto b = base.begin(); b != base.end(); ++b, ++p) {
        if (b->empty()) continue;  // trailing separator of base
        if (p == path.end() || *p != *b) return false;
    }
    // When not strictly below, the path must be the base itself, optionally with a trailing
    // separator.
    if (!strictlyBelow) return p == path.end() || p->empty();
    return p != path.end() && !p->empty();
}

}  // namespace

std::optional<UrlPattern> UrlPattern::parse(const QString& pattern) {
    const int sep = pattern.indexOf(QStringLiteral("://"));
    // Rejects text without "://" and text with an empty scheme.
    if (sep <= 0) return std::nullopt;
    UrlPattern p;
    p.scheme_ = pattern.left(sep).toLower();
    QString rest = pattern.mid(sep + 3);
    const int slash = rest.indexOf(QLatin1Char('/'));
    QString authority = slash < 0 ? rest : rest.left(slash);
    // No path means every path on that host.
    p.pathGlob_ = slash < 0 ? QStringLiteral("/**") : rest.mid(slash);
    const int colon = authority.lastIndexOf(QLatin1Char(':'));
    if (colon >= 0) {
        bool ok = false;
        p.port_ = authority.mid(colon + 1).toInt(&ok);
        if (!ok) return std::nullopt;
        authority = authority.left(colon);
    } else {
        p.port_ = defaultPort(p.scheme_);
    }
    p.host_ = authority.toLower();
    // An "@" would put user-info in the host, so such a pattern is refused.
    if (p.host_.isEmpty() || p.host_.contains(QLatin1Char('@'))) return std::nullopt;
    return p;
}

bool UrlPattern::matches(const QUrl& url) const {
    if (!url.isValid() || !url.userInfo().isEmpty()) return false;
    const QString scheme = url.scheme().toLower();
    if (scheme != scheme_) return false;
    if (url.host().toLower() != host_) return false;
    if (url.port(defaultPort(scheme)) != port_) return false;
    // Dot segments are removed before the glob sees the path, so "/v1/../admin" is compared as
    // "/admin".
    QString path = url.adjusted(QUrl::NormalizePathSegments).path(QUrl::FullyEncoded);
    if (path.isEmpty()) path = QStringLiteral("/");
    return pathGlobRegex(pathGlob_).match(path).hasMatch();
}

bool globMatch(const QString& pattern, const QString& text) {
    QString re = QStringLiteral("\\A");
    for (const QChar c : pattern) re += c == QLatin1Char('*') ? QStringLiteral(".*") : QRegularExpression::escape(QString(c));
    re += QStringLiteral("\\z");
    return QRegularExpression(re, QRegularExpression::DotMatchesEverythingOption).match(text).hasMatch();
}

std::optional<QUrl> parseRequestUrl(const QString& address) {
    QUrl url(address, QUrl::StrictMode);
    // A host is required, so an address such as "mailto:x" is refused here.
    if (!url.isValid() || url.isRelative() || url.host().isEmpty()) return std::nullopt;
    if (!url.userInfo().isEmpty()) return std::nullopt;
    return url;
}

QString redactUrl(const QString& address) {
    static const QRegularExpression userInfo(QStringLiteral("^([A-Za-z][A-Za-z0-9+.-]*://)[^/?#]*@"));
    const int q = address.indexOf(QLatin1Char('?'));
    QString out = q < 0 ? address : address.left(q);
    out.replace(userInfo, QStringLiteral("\\1"));
    return out;
}

QString redactUrlsInText(const QString& text) {
    static const QRegularExpression query(QStringLiteral("([A-Za-z][A-Za-z0-9+.-]*:[^\\s?\"'<>()]*)\\?[^\\s\"'<>()]*"));
    static const QRegularExpression userInfo(QStringLiteral("([A-Za-z][A-Za-z0-9+.-]*://)[^\\s/?#\"'<>()]*@"));
    QString out = text;
    out.replace(query, QStringLiteral("\\1"));
    out.replace(userInfo, QStringLiteral("\\1"));
    return out;
}

bool openerAllows(const Scope& scope, const QString& address) {
    // Deny entries are checked before allow entries; entries holding only a path are skipped, and
    // no allow match refuses.
    for (const auto& e : scope.deny) {
        if (!e.url.isEmpty() && globMatch(e.url, address)) return false;
    }
    for (const auto& e : scope.allow) {
        if (!e.url.isEmpty() && globMatch(e.url, address)) return true;
    }
    return false;
}

bool urlAllowed(const QUrl& url, const std::vector<const Scope*>& scopes) {
    auto anyMatch = [&](const std::vector<ScopeEntry>& entries) {
        for (const auto& e : entries) {
            if (e.url.isEmpty()) continue;
            // Patterns are parsed again on every call; one that does not parse matches nothing.
            if (auto p = UrlPattern::parse(e.url); p && p->matches(url)) return true;
        }
        return false;
    };
    bool allowed = false;
    for (const Scope* s : scopes) {
        // A deny in any scope refuses even after an earlier scope allowed; an empty list of scopes
        // allows nothing.
        if (anyMatch(s->deny)) return false;
        allowed = allowed || anyMatch(s->allow);
    }
    return allowed;
}

std::filesystem::path FileScope::normalize(const std::filesystem::path& path) {
    namespace fs = std::filesystem;
    std::error_code ec;
    fs::path abs = fs::absolute(path, ec);
    // Without an absolute path the path is resolved as given.
    if (ec) abs = path;
    // Resolves one component at a time, as the system does: every link met is replaced by its
    // target before the next component is looked at, so that the result holds no link at all. A
    // link whose target does not exist yet counts as that target (a write would create it there),
    // and a link met after a missing folder and a ".." is resolved too, because callers use the
    // result itself as the path to open.
    const fs::path relative = abs.relative_path();
    std::deque<fs::path> rest(relative.begin(), relative.end());
    fs::path out = abs.root_path();
    int links = 0;
    while (!rest.empty()) {
        const fs::path part = rest.front();
        rest.pop_front();
        if (part.empty() || part == ".") continue;
        if (part == "..") {
            // Lexical parent of the resolved prefix, which holds no link; at the root it stays at
            // the root.
            out = out.parent_path();
            continue;
        }
        fs::path next = out / part;
        // symlink_status does not follow the link. A component that does not exist is no link, so
        // it is appended as written.
        if (fs::is_symlink(fs::symlink_status(next, ec))) {
            const fs::path target = fs::read_symlink(next, ec);
            if (!ec && ++links <= 40) {
                const fs::path parts = target.relative_path();
                // The target's parts are resolved before what followed the link. A relative target
                // resolves against the link's folder, since out is unchanged: with "/a/l" pointing
                // to "../b", "/a/l/f" gives "/b/f".
                rest.insert(rest.begin(), parts.begin(), parts.end());
                if (target.is_absolute()) out = target.root_path();
                continue;
            }
            // A loop or an unreadable link: opening it fails the same way.
        }
        out = std::move(next);
    }
    return out;
}

FileScope::FileScope(std::vector<const Scope*> scopes, BaseDirResolver resolver) {
    auto add = [&](const ScopeEntry& e, bool deny) {
        if (e.path.isEmpty()) return;
        QString pattern = e.path;
        bool recursive = false;
        if (pattern.endsWith(QStringLiteral("/**"))) {
            recursive = true;
            pattern.chop(3);
        }
        std::filesystem::path base;
        if (pattern.startsWith(QLatin1Char('$'))) {
            const int slash = pattern.indexOf(QLatin1Char('/'));
            const QString var = slash < 0 ? pattern.mid(1) : pattern.mid(1, slash - 1);
            auto dir = resolver ? resolver(var) : std::nullopt;
            if (!dir) return;  // an unknown folder admits nothing
            base = *dir;
            if (slash >= 0) base /= toFsPath(pattern.mid(slash + 1));
        } else {
            base = toFsPath(pattern);
        }
        // Bases are resolved the same way as checked paths, so links inside patterns compare
        // equally.
        rules_.push_back(Rule{normalize(base), recursive, deny});
    };
    for (const Scope* s : scopes) {
        for (const auto& e : s->allow) add(e, false);
        for (const auto& e : s->deny) add(e, true);
    }
}

// Normalising touches the file system on every call.
bool FileScope::allowed(const std::filesystem::path& path) const { return allowedNormalized(normalize(path)); }

bool FileScope::allowedNormalized(const std::filesystem::path& p) const {
    bool allowed = false;
    for (const auto& r : rules_) {
        if (!isWithin(p, r.base, r.recursive)) continue;
        // Any matching deny rule refuses, whatever the other rules or admitted paths say.
        if (r.deny) return false;
        allowed = true;
    }
    // Admitted paths are consulted only when no rule allows.
    if (allowed) return true;
    std::lock_guard lock(mutex_);
    if (admitted_.count(p)) return true;
    for (const auto& t : admittedTrees_) {
        // An admitted folder covers itself and everything below it.
        if (isWithin(p, t, false) || isWithin(p, t, true)) return true;
    }
    return false;
}

void FileScope::admit(const std::filesystem::path& path) {
    std::lock_guard lock(mutex_);
    // Stored normalised so that the normalised paths later checked find it.
    admitted_.insert(normalize(path));
}

void FileScope::admitTree(const std::filesystem::path& folder) {
    std::lock_guard lock(mutex_);
    admittedTrees_.push_back(normalize(folder));
}

PermissionCatalogue PermissionCatalogue::fromJson(const QJsonObject& config) {
    // The allow-list is read first so that "@http-allowlist" entries can be expanded; only allow
    // values are expanded, never deny values.
    PermissionCatalogue cat;
    std::vector<ScopeEntry> allowlist;
    for (const auto& v : config.value(QStringLiteral("httpAllowlist")).toArray()) {
        allowlist.push_back(ScopeEntry{v.toString(), {}});
    }
    for (const auto& setValue : config.value(QStringLiteral("permissions")).toArray()) {
        const QJsonObject set = setValue.toObject();
        const QString window = set.value(QStringLiteral("window")).toString();
        // A window listed without grants still gets an entry, so grantedCount answers 0 for it.
        auto& grants = cat.grants_[window];
        for (const auto& gv : set.value(QStringLiteral("grants")).toArray()) {
            const QJsonObject g = gv.toObject();
            const QString plugin = g.value(QStringLiteral("plugin")).toString();
            int scopeIndex = -1;
            if (g.contains(QStringLiteral("scope"))) {
                Scope s = scopeFromJson(g.value(QStringLiteral("scope")).toObject());
                // "@http-allowlist" stands for the allow-list's patterns.
                std::vector<ScopeEntry> expanded;
                for (const auto& e : s.allow) {
                    if (e.url == QLatin1String("@http-allowlist")) {
                        expanded.insert(expanded.end(), allowlist.begin(), allowlist.end());
                    } else {
                        expanded.push_back(e);
                    }
                }
                s.allow = std::move(expanded);
                cat.scopes_.push_back(std::move(s));
                // An index is stored because later additions to scopes_ move its elements.
                scopeIndex = static_cast<int>(cat.scopes_.size()) - 1;
            }
            for (const auto& c : g.value(QStringLiteral("commands")).toArray()) {
                // A command granted in several entries collects one index per entry, -1 for each
                // without a scope.
                grants[plugin + QLatin1Char('|') + c.toString()].push_back(scopeIndex);
            }
        }
    }
    const QJsonObject globals = config.value(QStringLiteral("scopes")).toObject();
    for (auto it = globals.begin(); it != globals.end(); ++it) {
        cat.global_[it.key()] = scopeFromJson(it.value().toObject());
    }
    return cat;
}

AclDecision PermissionCatalogue::check(const QString& windowLabel, const QString& plugin, const QString& command,
                                       bool localOrigin) const {
    AclDecision d;
    // A request from a non-local origin is refused before any grant is looked up.
    if (!localOrigin) return d;
    auto w = grants_.find(windowLabel);
    if (w == grants_.end()) return d;
    auto g = w->second.find(plugin + QLatin1Char('|') + command);
    if (g == w->second.end()) return d;
    // A grant without scopes is still allowed, and its decision then carries an empty list.
    d.allowed = true;
    for (int idx : g->second) {
        if (idx >= 0) d.scopes.push_back(&scopes_[static_cast<std::size_t>(idx)]);
    }
    return d;
}

const Scope& PermissionCatalogue::globalScope(const QString& plugin) const {
    // A static empty scope keeps the returned reference valid for unknown plugins.
    static const Scope empty;
    auto it = global_.find(plugin);
    return it == global_.end() ? empty : it->second;
}

std::size_t PermissionCatalogue::grantedCount(const QString& windowLabel) const {
    auto w = grants_.find(windowLabel);
    // Counts distinct "plugin|command" keys, so a command granted twice counts once.
    return w == grants_.end() ? 0 : w->second.size();
}

QString aclRefusal(const QString& fullCommand) {
    return QStringLiteral("Command ") + fullCommand + QStringLiteral(" not allowed by ACL");
}
// Address refusals pass through redactUrl; path refusals carry the path unchanged.
QString urlRefusal(const QString& address) {
    return QStringLiteral("url not allowed on the configured scope: ") + redactUrl(address);
}
QString openerRefusal(const QString& address) {
    return QStringLiteral("Not allowed to open url ") + redactUrl(address);
}
QString pathRefusal(const QString& path) { return QStringLiteral("forbidden path: ") + path; }

}  // namespace qlmr
