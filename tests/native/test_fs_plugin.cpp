#include "fakes.h"
#include "plugins/plugins.h"
#include "platform/paths.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QTemporaryDir>
#include <QThread>
#include <QThreadPool>
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <utility>
#include <vector>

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
    // One part through stage_file, its download still under way.
    test::Call startPart(const QString& name = QString()) {
        QJsonObject args{{"blob", QStringLiteral("blob:qlmr://localhost/part")}};
        if (!name.isEmpty()) args.insert(QStringLiteral("stage"), name);
        return call(QStringLiteral("stage_file"), args);
    }
    // The web engine ends a part's download with `bytes`, or fails it with `error`.
    void endPart(test::FakeApp::Download& download, const std::string& bytes, std::optional<QString> error = std::nullopt) {
        std::ofstream(download.file, std::ios::binary) << bytes;
        download.done(error);
        QThreadPool::globalInstance()->waitForDone();
    }
    // One part through stage_file; its download ends with `bytes`, or fails with `error`.
    test::Call stage(const std::string& bytes, const QString& name = QString(), std::optional<QString> error = std::nullopt) {
        test::Call c = startPart(name);
        if (!c.answered()) endPart(app.downloads.back(), bytes, error);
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
    // Each part came through a download of its own, into the host's folder, where it waits.
    ASSERT_EQ(app.downloads.size(), 3u);
    EXPECT_EQ(app.downloads[0].label, QStringLiteral("main"));
    EXPECT_EQ(app.downloads[0].file.parent_path(), root / "cache" / "downloads");
    EXPECT_EQ(held(), 3u);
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

// A write sent while a part still arrives waits for it: the file written is the whole one, or none.
TEST_F(FsStagedTest, AWriteWaitsForThePartsStillArriving) {
    const fs::path target = root / "in" / "records.csv";
    const QString name = stage("first,").value().toString();
    test::Call second = startPart(name);
    test::Call third = startPart(name);
    test::Call write = writeStaged(target, name);
    EXPECT_FALSE(write.answered());
    EXPECT_FALSE(fs::exists(target));
    endPart(app.downloads[1], "second,");
    EXPECT_TRUE(second.ok());
    EXPECT_FALSE(write.answered());
    endPart(app.downloads[2], "third");
    EXPECT_TRUE(third.ok());
    EXPECT_TRUE(write.ok()) << write.value().toString().toStdString();
    EXPECT_EQ(slurp(target), "first,second,third");
    EXPECT_EQ(held(), 0u);
}

TEST_F(FsStagedTest, AFileWithAFailedPartIsNeverWritten) {
    const fs::path target = root / "in" / "records.csv";
    std::ofstream(target) << "old";
    // The part fails while the write waits for it.
    const QString name = stage("first,").value().toString();
    test::Call part = startPart(name);
    test::Call write = writeStaged(target, name);
    endPart(app.downloads[1], "half", QStringLiteral("General network failure"));
    EXPECT_EQ(part.value().toString(), QStringLiteral("failed to stage a part: General network failure"));
    EXPECT_EQ(write.value().toString(), QStringLiteral("failed to write ") + fromFsPath(target) +
                                            QStringLiteral(": a part of it was not staged: General network failure"));
    // The part had failed before the write was sent.
    const QString other = stage("first,").value().toString();
    stage("half", other, QStringLiteral("General network failure"));
    EXPECT_FALSE(writeStaged(target, other).ok());
    EXPECT_EQ(slurp(target), "old");
    EXPECT_EQ(held(), 0u);
}

// A part that arrives for a file dropped meanwhile is thrown away rather than making the file anew:
// stopped by its next bytes, or once it is in.
TEST_F(FsStagedTest, APartArrivingForADroppedFileLeavesNothing) {
    for (const bool moreBytes : {false, true}) {
        SCOPED_TRACE(moreBytes ? "more bytes arrive" : "the part is in");
        const QString name = stage("first").value().toString();
        test::Call part = startPart(name);
        test::FakeApp::Download& download = app.downloads.back();
        EXPECT_EQ(download.watch(3), std::nullopt);
        EXPECT_TRUE(call(QStringLiteral("drop_staged"), QJsonObject{{"stage", name}}).ok());
        std::optional<QString> stopped;
        if (moreBytes) {
            stopped = download.watch(4);
            EXPECT_EQ(stopped, QStringLiteral("the staged file was dropped"));
        }
        endPart(download, "late", stopped);
        EXPECT_EQ(part.value().toString(), QStringLiteral("failed to stage a part: the staged file was dropped"));
        EXPECT_EQ(held(), 0u);
    }
    // Nothing of them counts any more.
    plugin = makeFsPlugin(StageLimits{10, 10});
    const QString name = stage("12345").value().toString();
    test::Call part = startPart(name);
    EXPECT_EQ(app.downloads.back().watch(5), std::nullopt);
    EXPECT_TRUE(call(QStringLiteral("drop_staged"), QJsonObject{{"stage", name}}).ok());
    endPart(app.downloads.back(), "12345");
    EXPECT_TRUE(stage("1234567890").ok());
}

// One staged file, and all of them together, hold a bounded number of bytes: a part past a bound is
// refused and its download removed; what is written or dropped no longer counts.
TEST_F(FsStagedTest, StagedFilesAreBoundedOneByOneAndTogether) {
    plugin = makeFsPlugin(StageLimits{10, 16});
    const QString oneFull = QStringLiteral("failed to stage a part: a staged file may hold at most 10 bytes");
    const QString allFull = QStringLiteral("failed to stage a part: the staged files may hold at most 16 bytes together");
    const QString a = stage("123456").value().toString();
    EXPECT_TRUE(stage("7890", a).ok());  // up to the bound itself
    EXPECT_EQ(stage("x", a).value().toString(), oneFull);
    EXPECT_EQ(stage("12345678901").value().toString(), oneFull);
    const test::Call b = stage("123456");
    EXPECT_TRUE(b.ok());
    EXPECT_EQ(stage("x").value().toString(), allFull);
    EXPECT_EQ(stage("x", b.value().toString()).value().toString(), allFull);
    // Only the three parts of the two staged files are left: no refused part's download.
    EXPECT_EQ(held(), 3u);
    // A file with a refused part is cut: it is not written.
    const fs::path target = root / "in" / "a.csv";
    EXPECT_EQ(writeStaged(target, a).value().toString(),
              QStringLiteral("failed to write ") + fromFsPath(target) + QStringLiteral(": a part of it was not staged: a staged file may hold at most 10 bytes"));
    EXPECT_FALSE(fs::exists(target));
    // a's 10 bytes are free again, then b's 6, then c's 10.
    const QString c = stage("1234567890").value().toString();
    EXPECT_EQ(stage("x").value().toString(), allFull);
    EXPECT_TRUE(call(QStringLiteral("drop_staged"), QJsonObject{{"stage", b.value().toString()}}).ok());
    const QString d = stage("123456").value().toString();
    EXPECT_TRUE(writeStaged(target, c).ok());
    EXPECT_EQ(slurp(target), "1234567890");
    EXPECT_TRUE(stage("1234", d).ok());
    EXPECT_TRUE(stage("123456").ok());

    // The bounds are named in their units, and a part past one is refused unread.
    plugin = makeFsPlugin(StageLimits{2ull << 30, 3ull << 29});
    for (const auto& [size, refusal] : std::vector<std::pair<std::uint64_t, const char*>>{
             {(2ull << 30) + 1, "failed to stage a part: a staged file may hold at most 2 GiB"},
             {(3ull << 29) + 1, "failed to stage a part: the staged files may hold at most 1536 MiB together"}}) {
        const test::Call big = startPart();
        std::ofstream(app.downloads.back().file).close();
        fs::resize_file(app.downloads.back().file, size);  // sparse: nothing is written
        app.downloads.back().done(std::nullopt);
        EXPECT_EQ(big.value().toString(), QString::fromLatin1(refusal));
    }
    EXPECT_EQ(held(), 0u);
}

// The bounds count the bytes as they arrive, with every part on its way: a part that would pass one
// is stopped at once (the web engine cancels its download and removes what landed), whatever size
// it announced, and its bytes are free again once it has ended.
TEST_F(FsStagedTest, APartPastABoundIsStoppedAsItArrives) {
    plugin = makeFsPlugin(StageLimits{10, 16});
    const QString oneFull = QStringLiteral("a staged file may hold at most 10 bytes");
    const QString allFull = QStringLiteral("the staged files may hold at most 16 bytes together");
    // Announced too large: refused before a byte lands.
    test::Call large = startPart();
    EXPECT_EQ(app.downloads.back().watch(11), oneFull);
    endPart(app.downloads.back(), "", oneFull);
    EXPECT_EQ(large.value().toString(), QStringLiteral("failed to stage a part: ") + oneFull);

    // Two parts of two files on their way at once: what they announced counts for both while
    // neither is in.
    // (By index: the list of downloads grows.)
    test::Call a = startPart();
    const std::size_t da = app.downloads.size() - 1;
    test::Call b = startPart();
    const std::size_t db = app.downloads.size() - 1;
    EXPECT_EQ(app.downloads[da].watch(8), std::nullopt);
    EXPECT_EQ(app.downloads[db].watch(6), std::nullopt);
    test::Call c = startPart();
    EXPECT_EQ(app.downloads.back().watch(3), allFull);
    endPart(app.downloads.back(), "", allFull);
    EXPECT_EQ(c.value().toString(), QStringLiteral("failed to stage a part: ") + allFull);
    // One grows past what it announced: stopped by the byte that passes the bound.
    EXPECT_EQ(app.downloads[db].watch(8), std::nullopt);
    EXPECT_EQ(app.downloads[db].watch(9), allFull);
    EXPECT_FALSE(b.answered());
    endPart(app.downloads[db], "123456789", allFull);
    EXPECT_EQ(b.value().toString(), QStringLiteral("failed to stage a part: ") + allFull);
    EXPECT_EQ(held(), 0u);  // no refused part's download is left

    // b's bytes are free again; a is in with fewer bytes than it announced, and counts only those.
    test::Call d = startPart();
    const std::size_t dd = app.downloads.size() - 1;
    EXPECT_EQ(app.downloads[dd].watch(8), std::nullopt);
    endPart(app.downloads[da], "12345");
    EXPECT_TRUE(a.ok());
    endPart(app.downloads[dd], "12345678");
    EXPECT_TRUE(d.ok());
    EXPECT_TRUE(stage("1", a.value().toString()).ok());
    // A part whose download holds more than it told on its way is refused once it is in.
    test::Call e = startPart(a.value().toString());
    EXPECT_EQ(app.downloads.back().watch(1), std::nullopt);
    endPart(app.downloads.back(), "12345");
    EXPECT_EQ(e.value().toString(), QStringLiteral("failed to stage a part: ") + oneFull);
    EXPECT_EQ(held(), 3u);  // a's two parts and d's one
}

// Paths with a control character in them are refused by every command that takes one, before the
// scope is looked at and before anything is written, downloaded or shown; a NUL would otherwise
// cut the path short.
TEST_F(FsStagedTest, PathsWithControlCharactersAreRefusedBeforeAnythingIsTouched) {
    const QString stageName = stage("kept").value().toString();
    const auto inside = [&](const QString& name) { return fromFsPath(root / "in") + u'/' + name; };
    const QString nul = inside(QStringLiteral("nul") + QChar(0) + QStringLiteral(".txt"));
    const QString refusal = QStringLiteral("a path may not hold a control character (U+0000 at index ") +
                            QString::number(nul.indexOf(QChar(0))) + u')';
    auto opener = makeOpenerPlugin();
    auto dialog = makeDialogPlugin();
    struct Case {
        Plugin* plugin;
        QString command;
        QString key;
        QJsonObject args;
        QString detail;
    };
    const std::vector<Case> cases = {
        {plugin.get(), QStringLiteral("write_text_file"), QStringLiteral("path"), {{"path", nul}, {"contents", "x"}}, refusal},
        {plugin.get(), QStringLiteral("write_file"), QStringLiteral("path"), {{"path", nul}, {"blob", "blob:qlmr://localhost/5f0c"}}, refusal},
        {plugin.get(), QStringLiteral("write_file"), QStringLiteral("path"), {{"path", nul}, {"stage", stageName}}, refusal},
        {opener.get(), QStringLiteral("reveal_item_in_dir"), QStringLiteral("paths"), {{"paths", QJsonArray{inside("x"), nul}}}, refusal},
        // Refused before the dialog is made: none can be in this test.
        {dialog.get(), QStringLiteral("save"), QStringLiteral("options"), {{"options", QJsonObject{{"defaultPath", nul}}}},
         QStringLiteral("defaultPath: ") + refusal},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.command.toStdString() + " " + QJsonDocument(c.args).toJson(QJsonDocument::Compact).toStdString());
        test::Call call(c.command, c.args);
        EXPECT_TRUE(c.plugin->handle(app, c.command, call.inv, AclDecision{true, {}}));
        QThreadPool::globalInstance()->waitForDone();
        EXPECT_FALSE(call.ok());
        EXPECT_EQ(call.value().toString(), QStringLiteral("invalid args `") + c.key + QStringLiteral("` for command `") + c.command +
                                               QStringLiteral("`: ") + c.detail);
    }
    // Every other control character as well, C1 included; the characters around them are taken.
    for (const char16_t control : {u'\x01', u'\t', u'\n', u'\r', u'\x1b', u'\x1f', u'\x7f', u'\x80', u'\x85', u'\x9b', u'\x9f'}) {
        const QString path = inside(QStringLiteral("a") + QChar(control) + QStringLiteral(".txt"));
        EXPECT_TRUE(write(toFsPath(path)).value().toString().contains(QStringLiteral("a path may not hold a control character"))) << int(control);
    }
    EXPECT_EQ(std::distance(fs::directory_iterator(root / "in"), fs::directory_iterator()), 1);  // only "sub"
    EXPECT_EQ(app.downloads.size(), 1u);  // the staged part's
    for (const QString& name : {QStringLiteral(" ~.txt"), QStringLiteral("\u00a0.txt"), QStringLiteral("名 é.txt")}) {
        EXPECT_TRUE(write(toFsPath(inside(name))).ok()) << name.toStdString();
    }
    // The staged file is still there to be written.
    EXPECT_TRUE(writeStaged(root / "in" / "kept.txt", stageName).ok());
    EXPECT_EQ(slurp(root / "in" / "kept.txt"), "kept");
}

// At start, what an ended run left staged or downloading in the host's folder goes; nothing else does.
TEST_F(FsStagedTest, RemovesWhatAnEndedRunLeftAtStart) {
    const fs::path folder = root / "cache" / "downloads";
    fs::create_directories(folder);
    const std::string id = "0f8fad5b-d9cb-469f-a165-70867728950e";
    const std::vector<std::string> left = {id + ".staged", id + ".part", id + ".part.download"};
    const std::vector<std::string> kept = {"notes.txt", "x.staged", id + ".staged.bak", "0F8FAD5B-D9CB-469F-A165-70867728950E.part", id};
    for (const auto& name : left) std::ofstream(folder / name) << "left";
    for (const auto& name : kept) std::ofstream(folder / name) << "kept";
    // Links are not followed, and a folder is not entered.
    std::ofstream(root / "out" / "outside.staged") << "kept";
    fs::create_symlink(root / "out" / "outside.staged", folder / ("1b4e28ba-2fa1-11d2-883f-0016d3cca427.staged"));
    fs::create_directories(folder / ("6fa459ea-ee8a-3ca4-894e-db77e160355e.part") / "inner");
    std::ofstream(folder / ("6fa459ea-ee8a-3ca4-894e-db77e160355e.part") / (id + ".part")) << "kept";
    // Another folder of the program's cache.
    fs::create_directories(root / "cache" / "webview");
    std::ofstream(root / "cache" / "webview" / (id + ".staged")) << "kept";

    plugin->initialize(app);
    for (const auto& name : left) EXPECT_FALSE(fs::exists(fs::symlink_status(folder / name))) << name;
    for (const auto& name : kept) EXPECT_EQ(slurp(folder / name), "kept") << name;
    EXPECT_TRUE(fs::is_symlink(folder / "1b4e28ba-2fa1-11d2-883f-0016d3cca427.staged"));
    EXPECT_EQ(slurp(root / "out" / "outside.staged"), "kept");
    EXPECT_EQ(slurp(folder / "6fa459ea-ee8a-3ca4-894e-db77e160355e.part" / (id + ".part")), "kept");
    EXPECT_EQ(slurp(root / "cache" / "webview" / (id + ".staged")), "kept");

    // A folder that is a link leads elsewhere: nothing there is removed.
    fs::remove_all(folder);
    fs::create_directories(root / "out" / "elsewhere");
    std::ofstream(root / "out" / "elsewhere" / (id + ".staged")) << "kept";
    fs::create_symlink(root / "out" / "elsewhere", folder);
    plugin->initialize(app);
    EXPECT_EQ(slurp(root / "out" / "elsewhere" / (id + ".staged")), "kept");
}

}  // namespace
}  // namespace qlmr
