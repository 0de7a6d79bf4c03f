/*
 * Tests the host's permission layer against the generated app configuration. It covers URL
 * patterns and request-URL parsing, redaction of addresses in messages, the opener scope, the
 * per-window command catalogue and the file scope. A request URL goes through parseRequestUrl
 * before any UrlPattern or urlAllowed sees it, so a string that fails to parse counts as refused.
 * PermissionCatalogue::fromJson builds each window's grants from the JSON, and check returns an
 * AclDecision whose scopes carry the allow patterns the command is held to. FileScope is tested on
 * a temporary folder tree, with folder variables resolved by a lambda that the fixture supplies.
 */
#include "host/context.h"
#include "host/generated.h"
#include "host/permissions.h"
#include "platform/paths.h"

#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QTemporaryDir>

#include <filesystem>
#include <fstream>

using namespace qlmr;
namespace fs = std::filesystem;

namespace {

// Parses the embedded configuration text. Every catalogue test reads this same object, so their
// expected counts and patterns depend on what the build generated.
QJsonObject generatedConfig() { return QJsonDocument::fromJson(generated::appConfigJson()).object(); }

TEST(UrlPattern, MatchesSchemeHostAndPortExactly) {
    struct Case {
        const char* pattern;
        const char* url;
        bool allowed;
    };
    const Case cases[] = {
        {"https://api.example.test/**", "https://api.example.test/", true},
        {"https://api.example.test/**", "https://api.example.test/a/b?token=x#f", true},
        {"https://api.example.test/**", "https://api.example.test", true},
        {"https://api.example.test/**", "https://API.Example.TEST/a", true},     // host names are case-insensitive
        {"https://api.example.test/**", "HTTPS://api.example.test/a", true},
        {"https://api.example.test/**", "https://api.example.test:443/a", true}, // the default port is the same port
        {"https://api.example.test/**", "https://api.example.test:8443/a", false},
        {"https://api.example.test/**", "http://api.example.test/a", false},
        {"https://api.example.test/**", "https://api.example.test.evil.test/a", false},
        {"https://api.example.test/**", "https://evil.test/api.example.test/", false},
        {"https://api.example.test/**", "https://api.example.test@evil.test/", false},
        {"https://api.example.test/**", "https://user:pw@api.example.test/", false},
        {"https://api.example.test/**", "https://evil.test#@api.example.test/", false},
        {"https://api.example.test/**", "https://xapi.example.test/", false},
        {"https://api.example.test/api/**", "https://api.example.test/api/health", true},
        {"https://api.example.test/api/**", "https://api.example.test/apix/health", false},
        {"https://api.example.test/api/**", "https://api.example.test/api/../admin", false},
        {"https://api.example.test/api/**", "https://api.example.test/", false},
        {"http://localhost:3011/**", "http://localhost:3011/api/health", true},
        {"http://localhost:3011/**", "http://localhost:3012/api/health", false},
        {"http://localhost:3011/**", "https://localhost:3011/api/health", false},
        {"http://localhost:3011/**", "http://localhost/api/health", false},
        {"http://127.0.0.1:3011/**", "http://127.0.0.1:3011/api/health", true},
        {"http://127.0.0.1:3011/**", "http://0x7f.0.0.1:3011/", true},  // the same address, written in hex
    };
    for (const Case& c : cases) {
        auto p = UrlPattern::parse(QString::fromUtf8(c.pattern));
        // ASSERT ends the test on a pattern that fails to parse, because the next lines
        // dereference the result.
        ASSERT_TRUE(p) << c.pattern;
        auto url = parseRequestUrl(QString::fromUtf8(c.url));
        // A URL that parseRequestUrl rejects counts as not allowed, so each expectation covers a
        // refusal from either parsing or matching.
        const bool allowed = url && p->matches(*url);
        EXPECT_EQ(allowed, c.allowed) << c.pattern << " vs " << c.url;
    }
}

TEST(Redaction, CutsEveryAddressAtItsQueryStringAndDropsItsUserInfo) {
    EXPECT_EQ(redactUrl("https://h.test/p?token=abc&x=1"), "https://h.test/p");
    EXPECT_EQ(redactUrl("https://h.test/p"), "https://h.test/p");
    EXPECT_EQ(redactUrl("http://user:pw@h.test:8080/p?token=abc"), "http://h.test:8080/p");
    EXPECT_EQ(redactUrl("http://a@b:c@h.test"), "http://h.test");
    EXPECT_EQ(redactUrl("http://h.test/p?next=http://u:p@x.test/"), "http://h.test/p");
    EXPECT_EQ(redactUrl("http://h.test/@home"), "http://h.test/@home");
    EXPECT_EQ(redactUrl("mailto:someone@example.test"), "mailto:someone@example.test");
    // redactUrlsInText applies the same cut to each address found inside free text and keeps the
    // surrounding text, such as the closing parenthesis. urlRefusal builds its message from the
    // redacted form, so the query string and the password never appear in the message.
    EXPECT_EQ(redactUrlsInText("error sending request for url (https://h.test/a?token=s3cret): timeout; "
                               "then http://127.0.0.1:1/b?u8_token=t2 failed"),
              "error sending request for url (https://h.test/a): timeout; then http://127.0.0.1:1/b failed");
    EXPECT_EQ(redactUrlsInText("redirect to http://user:pw@h.test/x?y=1 refused, then https://me@h.test/"),
              "redirect to http://h.test/x refused, then https://h.test/");
    EXPECT_EQ(urlRefusal("https://h.test/a?token=s3cret"), "url not allowed on the configured scope: https://h.test/a");
    EXPECT_EQ(urlRefusal("http://user:pw@h.test/a"), "url not allowed on the configured scope: http://h.test/a");
}

// The opener scope from the generated configuration admits http, https, mailto and tel and refuses
// other schemes, including the app's own qlmr scheme. A leading space makes the URL fail rather
// than being trimmed. openerRefusal, unlike urlRefusal, quotes the URL as given.
TEST(OpenerScope, AdmitsOnlyItsFourSchemes) {
    const PermissionCatalogue cat = PermissionCatalogue::fromJson(generatedConfig());
    const Scope& opener = cat.globalScope("opener");
    for (const char* ok : {"https://example.test/x?y=1", "http://example.test", "mailto:someone@example.test", "tel:+123"}) {
        EXPECT_TRUE(openerAllows(opener, QString::fromUtf8(ok))) << ok;
    }
    for (const char* no : {"file:///etc/passwd", "javascript:alert(1)", "ftp://example.test/", "qlmr://localhost/", " https://x"}) {
        EXPECT_FALSE(openerAllows(opener, QString::fromUtf8(no))) << no;
    }
    EXPECT_EQ(openerRefusal("file:///etc/passwd"), "Not allowed to open url file:///etc/passwd");
}

TEST(PermissionCatalogue, GrantsEachWindowItsSet) {
    const PermissionCatalogue cat = PermissionCatalogue::fromJson(generatedConfig());
    // The tray menu has the host's core set plus window show/hide/focus/close; the main window adds
    // the front end's plugins, the protected storage (3 commands) and staged files (2).
    EXPECT_EQ(cat.grantedCount("tray-menu"), 92u);
    EXPECT_EQ(cat.grantedCount("main"), 146u + 3u + 2u);
    // Plugin and command names are matched case-sensitively ('SQL' is refused), and an unknown
    // window gets nothing. Some window commands, such as set_size and center, are outside main's
    // grant even though minimize is inside it. The staged-file commands belong only to main.
    struct Case {
        const char* window;
        const char* plugin;
        const char* command;
        bool allowed;
    };
    const Case cases[] = {
        {"tray-menu", "sql", "load", false},      {"tray-menu", "window", "hide", true},
        {"tray-menu", "event", "listen", true},   {"tray-menu", "window", "minimize", false},
        {"tray-menu", "updater", "check", false}, {"tray-menu", "vault", "get", false},
        {"tray-menu", "process", "exit", false},  {"tray-menu", "app", "version", true},
        {"main", "sql", "load", true},            {"main", "window", "minimize", true},
        {"main", "window", "set_size", false},    {"main", "window", "center", false},
        {"main", "fs", "size", false},            {"main", "opener", "open_path", false},
        {"main", "vault", "set", true},           {"main", "http", "fetch_cancel_body", true},
        {"other", "app", "version", false},       {"main", "SQL", "load", false},
        {"main", "fs", "stage_file", true},       {"tray-menu", "fs", "drop_staged", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(cat.check(c.window, c.plugin, c.command).allowed, c.allowed) << c.window << " " << c.plugin << "|" << c.command;
    }
    // When the fourth argument says the caller is not of local origin, even a command granted to
    // main is refused, so the grant alone is not enough.
    EXPECT_FALSE(cat.check("main", "sql", "load", /*localOrigin=*/false).allowed);
    // aclRefusal takes the command in its 'plugin:<name>|<command>' form.
    EXPECT_EQ(aclRefusal("plugin:sql|load"), "Command plugin:sql|load not allowed by ACL");
}

TEST(PermissionCatalogue, HttpFetchesCarryTheFourteenPatternAllowList) {
    const QJsonObject config = generatedConfig();
    const PermissionCatalogue cat = PermissionCatalogue::fromJson(config);
    const QJsonArray list = config.value("httpAllowlist").toArray();
    ASSERT_EQ(list.size(), 14);
    EXPECT_EQ(list[12].toString(), "http://localhost:3011/**");
    EXPECT_EQ(list[13].toString(), "http://127.0.0.1:3011/**");
    for (const char* cmd : {"fetch", "fetch_send", "fetch_read_body", "fetch_cancel"}) {
        const AclDecision d = cat.check("main", "http", cmd);
        ASSERT_TRUE(d.allowed) << cmd;
        ASSERT_EQ(d.scopes.size(), 1u) << cmd;
        EXPECT_EQ(d.scopes[0]->allow.size(), 14u) << cmd;
    }
    EXPECT_TRUE(cat.check("main", "http", "fetch_cancel_body").scopes.empty());
    const AclDecision fetch = cat.check("main", "http", "fetch");
    auto allowed = [&](const char* url) {
        auto u = parseRequestUrl(QString::fromUtf8(url));
        return u && urlAllowed(*u, fetch.scopes);
    };
    EXPECT_TRUE(allowed("http://127.0.0.1:3011/api/health"));
    // Refused because the localhost pattern is http only; the next line is refused because only
    // port 3011 is listed.
    EXPECT_FALSE(allowed("https://localhost:3011/api/health"));
    EXPECT_FALSE(allowed("http://localhost:3012/"));
    EXPECT_TRUE(allowed((list[0].toString().chopped(3) + "/user/oauth2/v2/grant?x=1").toUtf8().constData()));
}

// Builds one scope from four path patterns: the downloads folder itself, everything under it,
// everything under app data, and one under a variable that the resolver does not know. The
// resolver maps DOWNLOAD and APPDATA into the temporary tree and returns nullopt for any other
// name.
class FileScopeTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        root = toFsPath(dir.path());
        fs::create_directories(root / "Downloads" / "sub");
        fs::create_directories(root / "Desktop");
        fs::create_directories(root / "appdata");
        Scope s;
        for (const char* p : {"$DOWNLOAD", "$DOWNLOAD/**", "$APPDATA/**", "$UNKNOWN/**"}) s.allow.push_back({{}, QString::fromUtf8(p)});
        // FileScope receives a pointer to scope_, so the scope is stored in this member first, and
        // that member must outlive the FileScope.
        scope_ = s;
        // The lambda captures this and reads root each time it is called, so root must already be
        // set, which is why it is assigned earlier in SetUp.
        scope = std::make_unique<FileScope>(std::vector<const Scope*>{&scope_}, [this](const QString& v) -> std::optional<fs::path> {
            if (v == "DOWNLOAD") return root / "Downloads";
            if (v == "APPDATA") return root / "appdata";
            return std::nullopt;
        });
    }
    // Members are destroyed in reverse order: the FileScope goes first, before the scope_ it
    // points into, and the temporary folder is removed last.
    QTemporaryDir dir;
    fs::path root;
    Scope scope_;
    std::unique_ptr<FileScope> scope;
};

TEST_F(FileScopeTest, AdmitsTheFoldersAndWhatIsBelowThem) {
    EXPECT_TRUE(scope->allowed(root / "Downloads"));
    EXPECT_TRUE(scope->allowed(root / "Downloads" / "export.json"));
    EXPECT_TRUE(scope->allowed(root / "Downloads" / "sub" / "deep" / "new.csv"));
    EXPECT_TRUE(scope->allowed(root / "appdata" / "x"));
    EXPECT_FALSE(scope->allowed(root / "appdata"));  // only "/**" is granted there
    EXPECT_FALSE(scope->allowed(root / "Desktop" / "export.json"));
    EXPECT_FALSE(scope->allowed(root / "Downloads2" / "x"));
    EXPECT_FALSE(scope->allowed("/etc/passwd"));
}

// Paths are resolved before the check: '..' segments are collapsed and symbolic links are
// followed. A link inside Downloads that points to Desktop, whether it is a folder or a file, is
// therefore refused, while a link whose target stays inside Downloads is admitted.
TEST_F(FileScopeTest, DotDotAndLinksCannotLeaveIt) {
    EXPECT_FALSE(scope->allowed(root / "Downloads" / ".." / "Desktop" / "x.json"));
    EXPECT_FALSE(scope->allowed(root / "Downloads" / "sub" / ".." / ".." / "x"));
    fs::create_symlink(root / "Desktop", root / "Downloads" / "to-desktop");
    EXPECT_FALSE(scope->allowed(root / "Downloads" / "to-desktop" / "x.json"));
    std::ofstream(root / "Desktop" / "target.txt") << "x";
    fs::create_symlink(root / "Desktop" / "target.txt", root / "Downloads" / "link.txt");
    EXPECT_FALSE(scope->allowed(root / "Downloads" / "link.txt"));
    // A link that stays inside is fine.
    fs::create_symlink(root / "Downloads" / "sub", root / "Downloads" / "to-sub");
    EXPECT_TRUE(scope->allowed(root / "Downloads" / "to-sub" / "y"));
}

// admit adds one exact path, as a file dialog selection would. The '.' variant shows the admitted
// path is compared after normalising, while a sibling file or the parent folder is still refused.
TEST_F(FileScopeTest, ADialogSelectionIsAdmittedExactly) {
    const fs::path chosen = root / "Desktop" / "export.json";
    EXPECT_FALSE(scope->allowed(chosen));
    scope->admit(chosen);
    EXPECT_TRUE(scope->allowed(chosen));
    EXPECT_TRUE(scope->allowed(root / "Desktop" / "." / "export.json"));
    EXPECT_FALSE(scope->allowed(root / "Desktop" / "other.json"));
    EXPECT_FALSE(scope->allowed(root / "Desktop"));
}

}  // namespace
