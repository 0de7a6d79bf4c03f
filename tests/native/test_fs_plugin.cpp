#include "fakes.h"
#include "plugins/plugins.h"
#include "platform/paths.h"

#include <QJsonArray>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace fs = std::filesystem;

namespace qlmr {
namespace {

std::string slurp(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// The write command against a scope of one folder, with links that lead out of it.
class FsPluginTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        root = toFsPath(dir.path());
        fs::create_directories(root / "in" / "sub");
        fs::create_directories(root / "out");
        app.fileScope().admitTree(root / "in");
        plugin = makeFsPlugin();
    }

    test::Call write(const fs::path& path, const QString& contents = QStringLiteral("x")) {
        test::Call call(QStringLiteral("plugin:fs|write_text_file"),
                        QJsonObject{{"path", fromFsPath(path)}, {"contents", contents}});
        EXPECT_TRUE(plugin->handle(app, QStringLiteral("write_text_file"), call.inv, AclDecision{true, {}}));
        EXPECT_TRUE(call.answered());
        return call;
    }

    void expectRefused(const fs::path& path) {
        const test::Call call = write(path);
        EXPECT_FALSE(call.ok()) << path;
        EXPECT_EQ(call.value().toString(), QStringLiteral("forbidden path: ") + fromFsPath(path));
    }

    QTemporaryDir dir;
    fs::path root;
    test::FakeApp app;
    std::unique_ptr<Plugin> plugin;
};

TEST_F(FsPluginTest, WritesUtf8InsideTheScopeCreatingOrReplacing) {
    const fs::path file = root / "in" / "export.csv";
    EXPECT_TRUE(write(file, QStringLiteral("\uFEFF名称,値\n")).ok());
    EXPECT_EQ(slurp(file), "\xEF\xBB\xBF" "名称,値\n");
    EXPECT_TRUE(write(file, QStringLiteral("b")).ok());
    EXPECT_EQ(slurp(file), "b");
    // No temporary file is left beside it.
    EXPECT_EQ(std::distance(fs::directory_iterator(root / "in"), fs::directory_iterator()), 2);
}

TEST_F(FsPluginTest, LinksAndDotDotCannotLeadOut) {
    fs::create_symlink(root / "out", root / "in" / "to-out");
    std::ofstream(root / "out" / "target.txt") << "untouched";
    fs::create_symlink(root / "out" / "target.txt", root / "in" / "link.txt");
    // Points at a file that does not exist yet: opening it would create the file outside.
    fs::create_symlink(root / "out" / "created.txt", root / "in" / "dangling.txt");

    expectRefused(root / "in" / ".." / "out" / "x.txt");
    expectRefused(root / "in" / "to-out" / "x.txt");
    expectRefused(root / "in" / "link.txt");
    expectRefused(root / "in" / "dangling.txt");
    // A missing folder and ".." in front of a link: the link is still followed.
    expectRefused(root / "in" / "missing" / ".." / "to-out" / "x.txt");
    expectRefused(root / "in" / "to-out" / ".." / "out" / "x.txt");
    expectRefused("in/relative.txt");

    EXPECT_EQ(slurp(root / "out" / "target.txt"), "untouched");
    EXPECT_FALSE(fs::exists(root / "out" / "created.txt"));
    EXPECT_FALSE(fs::exists(root / "out" / "x.txt"));

    // Links that stay inside are followed.
    fs::create_symlink(root / "in" / "sub", root / "in" / "to-sub");
    EXPECT_TRUE(write(root / "in" / "to-sub" / "y.txt", QStringLiteral("y")).ok());
    EXPECT_EQ(slurp(root / "in" / "sub" / "y.txt"), "y");
}

TEST_F(FsPluginTest, AChosenFileOutsideTheScopeMayBeWritten) {
    const fs::path chosen = root / "out" / "chosen.json";
    expectRefused(chosen);
    app.fileScope().admit(chosen);
    EXPECT_TRUE(write(chosen, QStringLiteral("{}")).ok());
    EXPECT_EQ(slurp(chosen), "{}");
    expectRefused(root / "out" / "other.json");
}

// Revealing a file is held to the same scope, and a refusal does not tell whether the file exists.
TEST_F(FsPluginTest, RevealRefusesEveryPathOutsideTheScopeAlike) {
    std::ofstream(root / "out" / "there.txt") << "x";
    fs::create_symlink(root / "out" / "there.txt", root / "in" / "link.txt");
    auto opener = makeOpenerPlugin();
    const auto reveal = [&](const QJsonArray& paths) {
        test::Call call(QStringLiteral("plugin:opener|reveal_item_in_dir"), QJsonObject{{"paths", paths}});
        EXPECT_TRUE(opener->handle(app, QStringLiteral("reveal_item_in_dir"), call.inv, AclDecision{true, {}}));
        return call;
    };
    for (const fs::path& p : {root / "out" / "there.txt", root / "out" / "missing.txt", root / "in" / ".." / "out" / "there.txt",
                              root / "in" / "link.txt", fs::path("in/relative.txt")}) {
        const QString text = QString::fromStdString(p.string());
        const test::Call call = reveal(QJsonArray{text});
        EXPECT_FALSE(call.ok()) << p;
        EXPECT_EQ(call.value().toString(), QStringLiteral("forbidden path: ") + text);
    }
    // One path outside refuses the whole call, before any folder opens.
    const QString inside = QString::fromStdString((root / "in" / "missing.json").string());
    EXPECT_EQ(reveal(QJsonArray{inside}).value().toString(), QStringLiteral("path does not exist: ") + inside);
    EXPECT_EQ(reveal(QJsonArray{inside, QString::fromStdString((root / "out" / "there.txt").string())}).value().toString(),
              QStringLiteral("forbidden path: ") + QString::fromStdString((root / "out" / "there.txt").string()));
}

TEST_F(FsPluginTest, ReportsAFailedWrite) {
    const test::Call call = write(root / "in" / "no-such-folder" / "x.txt");
    EXPECT_FALSE(call.ok());
    EXPECT_TRUE(call.value().toString().startsWith(QStringLiteral("failed to write ") +
                                                   fromFsPath(root / "in" / "no-such-folder" / "x.txt")));
}

}  // namespace
}  // namespace qlmr
