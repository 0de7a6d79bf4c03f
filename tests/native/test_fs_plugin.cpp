#include "fakes.h"
#include "plugins/plugins.h"
#include "platform/paths.h"

#include <QJsonArray>
#include <QTemporaryDir>
#include <QThreadPool>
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

// The blob write: the bytes come through the web engine's download (played by the test) into a
// file of the host's, then replace the target.
class FsBlobTest : public FsPluginTest {
protected:
    test::Call writeBlob(const fs::path& path, const QString& blob = QStringLiteral("blob:qlmr://localhost/5f0c")) {
        test::Call call(QStringLiteral("plugin:fs|write_file"), QJsonObject{{"path", QString::fromStdString(path.string())}, {"blob", blob}});
        EXPECT_TRUE(plugin->handle(app, QStringLiteral("write_file"), call.inv, AclDecision{true, {}}));
        return call;
    }
    // The web engine ends the download; the copy into place runs on a worker.
    void finishDownload(std::optional<QString> error) {
        ASSERT_EQ(app.downloads.size(), 1u);
        app.downloads[0].done(error);
        QThreadPool::globalInstance()->waitForDone();
    }
};

TEST_F(FsBlobTest, ReplacesTheFileOnlyOnceTheDownloadIsComplete) {
    const fs::path target = root / "in" / "backup.json";
    std::ofstream(target) << "old";
    const test::Call call = writeBlob(target);
    ASSERT_EQ(app.downloads.size(), 1u);
    const auto& download = app.downloads[0];
    EXPECT_EQ(download.label, QStringLiteral("main"));
    EXPECT_EQ(download.blob, QUrl(QStringLiteral("blob:qlmr://localhost/5f0c")));
    // The download goes to a file of the host's own, not beside the user's files.
    EXPECT_NE(download.file.parent_path(), root / "in");
    std::ofstream(download.file, std::ios::binary) << "{\"名\": 1}";
    EXPECT_FALSE(call.answered());
    EXPECT_EQ(slurp(target), "old");

    finishDownload(std::nullopt);
    EXPECT_TRUE(call.answered());
    EXPECT_TRUE(call.ok()) << call.value().toString().toStdString();
    EXPECT_EQ(slurp(target), "{\"名\": 1}");
    EXPECT_FALSE(fs::exists(download.file));
    EXPECT_EQ(std::distance(fs::directory_iterator(root / "in"), fs::directory_iterator()), 2);
}

TEST_F(FsBlobTest, AFailedDownloadLeavesTheFileAsItWas) {
    const fs::path target = root / "in" / "backup.json";
    std::ofstream(target) << "old";
    const test::Call call = writeBlob(target);
    const fs::path partial = app.downloads.at(0).file;
    std::ofstream(partial) << "{\"half";
    finishDownload(QStringLiteral("General network failure"));
    EXPECT_FALSE(call.ok());
    EXPECT_EQ(call.value().toString(), QStringLiteral("failed to write ") + QString::fromStdString(target.string()) +
                                           QStringLiteral(": General network failure"));
    EXPECT_EQ(slurp(target), "old");
    EXPECT_FALSE(fs::exists(partial));
}

TEST_F(FsBlobTest, RefusesOtherAddressesAndPathsOutsideTheScope) {
    for (const char* address : {"https://example.com/x", "blob:https://example.com/5f0c", "qlmr://localhost/index.html",
                                "blob:qlmr://localhost.example.com/5f0c", "blob:qlmr://localhost:8080/5f0c"}) {
        const test::Call call = writeBlob(root / "in" / "x.json", QString::fromLatin1(address));
        EXPECT_FALSE(call.ok()) << address;
        EXPECT_TRUE(call.value().toString().startsWith(QStringLiteral("invalid args `blob` for command `write_file`"))) << address;
    }
    const fs::path outside = root / "out" / "x.json";
    const test::Call call = writeBlob(outside);
    EXPECT_EQ(call.value().toString(), QStringLiteral("forbidden path: ") + QString::fromStdString(outside.string()));
    EXPECT_TRUE(app.downloads.empty());
}

// A staged file: parts of a file come through the web engine's download (played by the test) one
// after the other and are added to a file of the host's; only the whole is put at the path.
class FsStagedTest : public FsPluginTest {
protected:
    void SetUp() override {
        FsPluginTest::SetUp();
        app.fakePlatform().cache = root / "cache";
    }
    test::Call call(const QString& command, const QJsonObject& args) {
        test::Call c(QStringLiteral("plugin:fs|") + command, args);
        EXPECT_TRUE(plugin->handle(app, command, c.inv, AclDecision{true, {}}));
        return c;
    }
    // One part through stage_file; its download ends with `bytes`, or fails with `error`.
    test::Call stage(const std::string& bytes, const QString& name = QString(), std::optional<QString> error = std::nullopt) {
        QJsonObject args{{"blob", QStringLiteral("blob:qlmr://localhost/part")}};
        if (!name.isEmpty()) args.insert(QStringLiteral("stage"), name);
        test::Call c = call(QStringLiteral("stage_file"), args);
        if (!c.answered()) {
            std::ofstream(app.downloads.back().file, std::ios::binary) << bytes;
            app.downloads.back().done(error);
            QThreadPool::globalInstance()->waitForDone();
        }
        return c;
    }
    test::Call writeStaged(const fs::path& path, const QString& name) {
        test::Call c = call(QStringLiteral("write_file"), QJsonObject{{"path", fromFsPath(path)}, {"stage", name}});
        QThreadPool::globalInstance()->waitForDone();
        return c;
    }
    // The files in the host's folder for downloads and staged files.
    size_t held() {
        const fs::path folder = root / "cache" / "downloads";
        return fs::exists(folder) ? std::distance(fs::directory_iterator(folder), fs::directory_iterator()) : 0;
    }
};

TEST_F(FsStagedTest, AddsThePartsInOrderAndPutsTheWholeAtThePathOnlyWhenWritten) {
    const fs::path target = root / "in" / "records.csv";
    std::ofstream(target) << "old";
    const test::Call first = stage("\xEF\xBB\xBF" "a,");
    ASSERT_TRUE(first.ok()) << first.value().toString().toStdString();
    const QString name = first.value().toString();
    EXPECT_EQ(stage("名", name).value().toString(), name);
    EXPECT_TRUE(stage(",b", name).ok());
    // Each part came through a download of its own, into the host's folder; only the staged file
    // stays there.
    ASSERT_EQ(app.downloads.size(), 3u);
    EXPECT_EQ(app.downloads[0].label, QStringLiteral("main"));
    EXPECT_EQ(app.downloads[0].file.parent_path(), root / "cache" / "downloads");
    EXPECT_EQ(held(), 1u);
    EXPECT_EQ(slurp(target), "old");

    const test::Call write = writeStaged(target, name);
    EXPECT_TRUE(write.ok()) << write.value().toString().toStdString();
    EXPECT_EQ(slurp(target), "\xEF\xBB\xBF" "a,名,b");
    EXPECT_EQ(held(), 0u);
    // Written once, the staged file is gone.
    EXPECT_EQ(writeStaged(target, name).value().toString(),
              QStringLiteral("invalid args `stage` for command `write_file`: no staged file ") + name);
}

TEST_F(FsStagedTest, RefusesUnknownStagesOtherAddressesAndPathsOutsideTheScope) {
    EXPECT_EQ(stage("x", QStringLiteral("elsewhere")).value().toString(),
              QStringLiteral("invalid args `stage` for command `stage_file`: no staged file elsewhere"));
    EXPECT_TRUE(call(QStringLiteral("stage_file"), QJsonObject{{"blob", QStringLiteral("https://example.com/x")}})
                    .value().toString().startsWith(QStringLiteral("invalid args `blob` for command `stage_file`")));
    EXPECT_TRUE(app.downloads.empty());
    const QString name = stage("kept").value().toString();
    const fs::path outside = root / "out" / "x.csv";
    EXPECT_EQ(writeStaged(outside, name).value().toString(), QStringLiteral("forbidden path: ") + fromFsPath(outside));
    EXPECT_FALSE(fs::exists(outside));
    // The refused write leaves the staged file to be written elsewhere.
    const fs::path inside = root / "in" / "x.csv";
    EXPECT_TRUE(writeStaged(inside, name).ok());
    EXPECT_EQ(slurp(inside), "kept");
}

TEST_F(FsStagedTest, AFailedPartIsToldAndStagedFilesDroppedOrLeftAreRemoved) {
    const QString name = stage("part one").value().toString();
    EXPECT_EQ(stage("half", name, QStringLiteral("General network failure")).value().toString(),
              QStringLiteral("failed to stage a part: General network failure"));
    EXPECT_EQ(held(), 1u);
    EXPECT_TRUE(call(QStringLiteral("drop_staged"), QJsonObject{{"stage", name}}).ok());
    EXPECT_EQ(held(), 0u);
    // Dropping what is not there is no error.
    EXPECT_TRUE(call(QStringLiteral("drop_staged"), QJsonObject{{"stage", name}}).ok());
    // What a page left staged goes with the plugin.
    stage("left");
    EXPECT_EQ(held(), 1u);
    plugin.reset();
    EXPECT_EQ(held(), 0u);
}

}  // namespace
}  // namespace qlmr
