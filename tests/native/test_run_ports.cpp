/*
 * Tests how a run maps built-in ports to other ports. parseRunPorts reads a 'built=run' list into
 * a map, withRunPorts rewrites loopback URLs in the configuration JSON through that map, and
 * buildContext reads the rewritten JSON. As a result, the updater endpoints, the operator
 * endpoints and the HTTP allow-list all carry the run's ports.
 */
#include "host/context.h"
#include "host/generated.h"
#include "host/permissions.h"
#include "host/run_ports.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>

#include <stdexcept>

using namespace qlmr;

namespace {

QByteArray iconPng() {
    // fromRawData wraps the generated bytes without copying them.
    return QByteArray::fromRawData(reinterpret_cast<const char*>(generated::defaultIconPng()),
                                   static_cast<qsizetype>(generated::defaultIconPngSize()));
}

}  // namespace

// Spaces around items and a trailing comma are accepted, and an empty string gives an empty map.
// Anything else malformed throws runtime_error: a missing side, a non-number, port 0, a port above
// 65535, a repeated built port, a sign, a leading zero, or a separator other than ','.
TEST(RunPorts, ReadsTheListOfBuiltAndRunPorts) {
    EXPECT_EQ(parseRunPorts("47811=40001,3011=40011"), (std::map<int, int>{{47811, 40001}, {3011, 40011}}));
    EXPECT_EQ(parseRunPorts(" 47811 = 40001 , "), (std::map<int, int>{{47811, 40001}}));
    EXPECT_TRUE(parseRunPorts("").empty());
    for (const char* bad : {"47811", "47811=", "=40001", "x=1", "0=1", "1=65536", "47811=1,47811=2", "1=2=3", "+1=2", "01=2", "1=2;3=4"}) {
        EXPECT_THROW(parseRunPorts(bad), std::runtime_error) << bad;
    }
}

TEST(RunPorts, MovesOnlyLoopbackAddressesOnBuiltPorts) {
    struct Case {
        const char* before;
        const char* after;
    };
    const Case cases[] = {
        {"http://127.0.0.1:47811", "http://127.0.0.1:40001"},
        {"http://127.0.0.1:47811/**", "http://127.0.0.1:40001/**"},
        {"https://127.0.0.1:47811/quillamar/latest.json", "https://127.0.0.1:40001/quillamar/latest.json"},
        {"http://localhost:3011/**", "http://localhost:40011/**"},
        {"http://127.0.0.1:478110/", "http://127.0.0.1:478110/"},   // another port that starts alike
        {"http://127.0.0.1:47815/", "http://127.0.0.1:47815/"},     // not in the list
        {"http://127.0.0.2:47811/", "http://127.0.0.2:47811/"},     // not this machine's address
        {"https://example.test:47811/", "https://example.test:47811/"},
        {"http://127.0.0.1.example.test:47811/", "http://127.0.0.1.example.test:47811/"},
        {"see http://127.0.0.1:47811/", "see http://127.0.0.1:47811/"},  // not an address
    };
    for (const Case& c : cases) {
        // The same string is placed in an array and in a nested object, to check that the rewrite
        // reaches strings at every level.
        const QJsonObject config{{"list", QJsonArray{QString::fromUtf8(c.before)}}, {"nested", QJsonObject{{"a", QString::fromUtf8(c.before)}}}};
        const QJsonObject out =
            QJsonDocument::fromJson(withRunPorts(QJsonDocument(config).toJson(), "47811=40001,3011=40011")).object();
        EXPECT_EQ(out["list"].toArray()[0].toString(), QString::fromUtf8(c.after)) << c.before;
        EXPECT_EQ(out["nested"].toObject()["a"].toString(), QString::fromUtf8(c.after)) << c.before;
    }
    // Anything but text stays as it is; no list leaves the configuration untouched.
    const QByteArray numbers = R"({"port":47811,"on":true,"none":null})";
    EXPECT_EQ(QJsonDocument::fromJson(withRunPorts(numbers, "47811=40001")), QJsonDocument::fromJson(numbers));
    // With an empty list the input comes back untouched, even when it is not JSON, while a
    // non-empty list makes invalid JSON throw.
    EXPECT_EQ(withRunPorts("not even JSON", ""), QByteArray("not even JSON"));
    EXPECT_THROW(withRunPorts("not even JSON", "47811=40001"), std::runtime_error);
}

// The allow-list, the updater and the endpoints the pages get all follow the run's ports.
TEST(RunPorts, TheWholeContextFollowsTheRunPorts) {
    QJsonObject config = QJsonDocument::fromJson(generated::appConfigJson()).object();
    QJsonObject manifest = config["manifest"].toObject();
    QJsonObject plugins = manifest["plugins"].toObject();
    QJsonObject updater = plugins["updater"].toObject();
    updater["endpoints"] = QJsonArray{"http://127.0.0.1:47814/quillamar/latest.json"};
    plugins["updater"] = updater;
    manifest["plugins"] = plugins;
    config["manifest"] = manifest;
    QJsonArray allow = config["httpAllowlist"].toArray();
    allow.prepend("http://127.0.0.1:47811/**");
    config["httpAllowlist"] = allow;
    config["endpoints"] = QJsonObject{{"cloud", QJsonObject{{"apiBase", "http://127.0.0.1:47813/api"}}}};

    // Listed ports are inserted into the updater endpoint, the cloud endpoint and the allow-list
    // before the rewrite. The checks then show the old ports are refused and the new ones
    // admitted, including both 3011 patterns, which both move to 40011.
    const auto ctx = buildContext(withRunPorts(QJsonDocument(config).toJson(), "47811=40001,47813=40003,47814=40004,3011=40011"),
                                  EmbeddedFiles(), iconPng());
    EXPECT_EQ(ctx->updater.endpoints, QStringList{"http://127.0.0.1:40004/quillamar/latest.json"});
    EXPECT_EQ(ctx->operatorEndpoints["cloud"].toObject()["apiBase"].toString(), "http://127.0.0.1:40003/api");
    const AclDecision fetch = ctx->permissions.check("main", "http", "fetch");
    auto allowed = [&](const char* url) {
        auto u = parseRequestUrl(QString::fromUtf8(url));
        return u && urlAllowed(*u, fetch.scopes);
    };
    EXPECT_TRUE(allowed("http://127.0.0.1:40001/api/record/char"));
    EXPECT_FALSE(allowed("http://127.0.0.1:47811/api/record/char"));
    EXPECT_TRUE(allowed("http://127.0.0.1:40011/api/health"));
    EXPECT_TRUE(allowed("http://localhost:40011/api/health"));
    EXPECT_FALSE(allowed("http://127.0.0.1:3011/api/health"));
}

TEST(RunPorts, TheReleaseBuildAddsNothingToThePages) {
    // With no arguments buildContext uses the built configuration, and its page script is empty.
    EXPECT_TRUE(buildContext()->pageScript.isEmpty());
}
