/*
 * Checks the embedded-file table and the built context. A table built at test time serves to
 * verify path lookup, fallbacks and MIME types. The generated context is checked against its
 * manifest values and front end. The generated blob is compared byte for byte with its source
 * file, in both its linked and its array form. Table compresses each content with Brotli into one
 * contiguous blob, records path, offset and size per entry, and wraps them in EmbeddedFiles.
 */
#include "host/context.h"
#include "host/embedded.h"
#include "host/generated.h"

#include <gtest/gtest.h>

#include <QFile>

#include <brotli/encode.h>

#include <cstring>
#include <string>
#include <vector>

using namespace qlmr;

namespace {

// A small table built at test time, compressed the way the build compresses.
class Table {
public:
    // Each content is compressed at quality 5 with the default window into a buffer sized by the
    // encoder's maximum bound. size is in/out and ends as the real compressed length, and only
    // those bytes are appended, so offsets run on: a first entry of 20 bytes sits at 0, the next
    // at 20.
    Table(std::initializer_list<std::pair<std::string, std::string>> files) {
        for (const auto& [path, content] : files) {
            std::vector<uint8_t> out(BrotliEncoderMaxCompressedSize(content.size()) + 16);
            std::size_t size = out.size();
            BrotliEncoderCompress(5, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, content.size(),
                                  reinterpret_cast<const uint8_t*>(content.data()), &size, out.data());
            paths_.push_back(path);
            offsets_.push_back({blob_.size(), size});
            blob_.insert(blob_.end(), out.begin(), out.begin() + static_cast<long>(size));
        }
        // Entries are built only after every path is pushed, since c_str pointers into paths_ stay
        // valid only once that vector no longer reallocates.
        for (std::size_t i = 0; i < paths_.size(); ++i) entries_.push_back({paths_[i].c_str(), offsets_[i].first, offsets_[i].second});
        files_ = EmbeddedFiles(entries_.data(), entries_.size(), blob_.data());
    }
    // Copying is deleted because files_ and entries_ point into this object's own vectors.
    Table(const Table&) = delete;
    Table& operator=(const Table&) = delete;
    const EmbeddedFiles& files() const { return files_; }

private:
    std::vector<std::string> paths_;
    std::vector<std::pair<std::size_t, std::size_t>> offsets_;
    std::vector<unsigned char> blob_;
    std::vector<EmbeddedEntry> entries_;
    // Assigned at the end of the constructor, after the vectors it points into are filled.
    EmbeddedFiles files_;
};

const char* kDoc = "<!doctype html><html lang=\"zh-CN\"><body><div id=\"root\"></div></body></html>";

TEST(EmbeddedFiles, ServesFilesAndFallsBackToTheDocument) {
    Table t({{"/index.html", kDoc},
             {"/vkimg/gameEntryId=930.png", "\x89PNG-930"},
             {"/guide.html", "<!doctype html>guide"},
             {"/docs/index.html", "<html>docs</html>"},
             {"/content/special_1_0_1/data.json", "{\"code\":0}"}});
    struct Case {
        const char* request;
        const char* key;
        const char* mime;
    };
    // Per these cases, a request resolves by exact key, percent-decoded, without a trailing slash,
    // with .html added or with /index.html added, else to /index.html; the MIME type follows the
    // requested name, so a missing .json or .png gets the document typed as such.
    const Case cases[] = {
        {"/", "/index.html", "text/html"},
        {"", "/index.html", "text/html"},
        {"/stats", "/index.html", "text/html"},
        {"/tray-menu", "/index.html", "text/html"},
        {"/Index.html", "/index.html", "text/html"},  // keys are case-sensitive: the last fallback answers
        {"/vkimg/gameEntryId=930.png", "/vkimg/gameEntryId=930.png", "image/png"},
        {"/vkimg/gameEntryId%3D930.png", "/vkimg/gameEntryId=930.png", "image/png"},
        {"/vkimg/gameEntryId=930.png/", "/vkimg/gameEntryId=930.png", "image/png"},
        {"/guide", "/guide.html", "text/html"},
        {"/docs", "/docs/index.html", "text/html"},
        {"/docs/", "/docs/index.html", "text/html"},
        {"/content/special_1_0_1/data.json", "/content/special_1_0_1/data.json", "application/json"},
        // A missing definition or image is answered with the document, typed by the requested name.
        {"/content/standard_1/data.json", "/index.html", "application/json"},
        {"/charimg/chr_9999_none.png", "/index.html", "image/png"},
    };
    for (const Case& c : cases) {
        auto served = t.files().serve(QString::fromUtf8(c.request));
        ASSERT_TRUE(served) << c.request;
        EXPECT_EQ(served->key.toStdString(), c.key) << c.request;
        EXPECT_EQ(served->mimeType.toStdString(), c.mime) << c.request;
    }
    EXPECT_EQ(t.files().serve("/vkimg/gameEntryId%3D930.png")->bytes, QByteArray("\x89PNG-930"));
    EXPECT_EQ(t.files().serve("/stats")->bytes, QByteArray(kDoc));
}

// The fallback needs /index.html in the table; without it, both / and an unknown path return
// empty.
TEST(EmbeddedFiles, WithoutADocumentMissingFilesFail) {
    Table t({{"/app-icon.svg", "<svg/>"}});
    EXPECT_TRUE(t.files().serve("/app-icon.svg"));
    EXPECT_FALSE(t.files().serve("/"));
    EXPECT_FALSE(t.files().serve("/stats"));
}

// Bytes that fail to decompress make serve return empty rather than raw bytes.
TEST(EmbeddedFiles, ACorruptEntryIsNotServed) {
    const unsigned char junk[] = {0xff, 0x00, 0x13, 0x37};
    const EmbeddedEntry entries[] = {{"/index.html", 0, sizeof junk}};
    EmbeddedFiles files(entries, 1, junk);
    EXPECT_FALSE(files.serve("/"));
}

// Values come from the generated manifest; 0.4.1 packs as 0*10000 + 4*100 + 1 = 401.
TEST(Context, TheBuiltContextHoldsTheManifestAndTheFrontEnd) {
    const auto ctx = buildContext();
    EXPECT_EQ(ctx->productName, "Quillamar");
    EXPECT_EQ(ctx->identifier, "com.quillamar.dev");
    EXPECT_EQ(ctx->package.version, "0.4.1");
    EXPECT_EQ(ctx->package.major * 10000 + ctx->package.minor * 100 + ctx->package.patch, 401);
    EXPECT_EQ(ctx->package.description, QString::fromUtf8("Quillamar（桌面端）"));
    ASSERT_EQ(ctx->windows.size(), 1u);
    const WindowDecl& w = ctx->windows[0];
    EXPECT_EQ(w.label, "main");
    EXPECT_EQ(w.url, "index.html");
    EXPECT_EQ(w.title, "Quillamar");
    EXPECT_EQ(w.width, 1180);
    EXPECT_EQ(w.height, 760);
    EXPECT_EQ(w.minWidth, 900);
    EXPECT_EQ(w.minHeight, 600);
    EXPECT_TRUE(w.center);
    EXPECT_FALSE(w.decorations);
    EXPECT_EQ(ctx->updater.endpoints.size(), 1);
    EXPECT_TRUE(ctx->updater.endpoints[0].endsWith("/quillamar/latest.json"));
    EXPECT_EQ(ctx->updater.pubkey.size(), 152);
    EXPECT_EQ(ctx->defaultIcon.size(), QSize(32, 32));
    EXPECT_EQ(ctx->defaultIcon.sizeInBytes(), 4096);
    auto doc = ctx->files.serve("/");
    ASSERT_TRUE(doc);
    EXPECT_TRUE(doc->bytes.contains("<div id=\"root\"></div>"));
    EXPECT_TRUE(doc->bytes.contains("lang=\"zh-CN\""));
    // Each listed content pool must have its data.json in the table.
    for (const char* pool : {"special_1_0_1", "special_1_0_3", "weaponbox_constant_1", "weaponbox_constant_5", "weponbox_1_0_3"}) {
        EXPECT_TRUE(ctx->files.contains(QStringLiteral("/content/%1/data.json").arg(QString::fromLatin1(pool)))) << pool;
    }
}

// The built table in the form for compilers without .incbin.
const unsigned char kArrayForm[] = {
#include "embedded_blob.inc"
};

// The last entry's offset plus size equals the file length, so nothing trails the entries; both
// forms equal the file, and decoding index.html from either gives identical bytes.
TEST(EmbeddedFiles, BothFormsOfTheBuiltTableHoldTheBytesOfTheFile) {
    QFile bin(QStringLiteral(QLMR_EMBEDDED_BIN));
    ASSERT_TRUE(bin.open(QIODevice::ReadOnly));
    const QByteArray file = bin.readAll();
    const auto size = static_cast<std::size_t>(file.size());
    const EmbeddedEntry& last = generated::embeddedEntries()[generated::embeddedEntryCount() - 1];
    ASSERT_EQ(last.offset + last.size, size);
    ASSERT_EQ(generated::embeddedBlobSize(), size);
    ASSERT_EQ(sizeof kArrayForm, size);
    EXPECT_EQ(std::memcmp(generated::embeddedBlob(), file.constData(), size), 0);
    EXPECT_EQ(std::memcmp(kArrayForm, file.constData(), size), 0);

    const EmbeddedFiles linked(generated::embeddedEntries(), generated::embeddedEntryCount(), generated::embeddedBlob());
    const EmbeddedFiles array(generated::embeddedEntries(), generated::embeddedEntryCount(), kArrayForm);
    const auto doc = array.read(QStringLiteral("/index.html"));
    ASSERT_TRUE(doc);
    EXPECT_EQ(*doc, linked.read(QStringLiteral("/index.html")).value());
}

// Text that is not JSON, or JSON whose manifest holds only a version, makes buildContext throw
// runtime_error rather than return a partial context.
TEST(Context, RejectsUnusableGeneratedData) {
    EXPECT_THROW(buildContext("not json", EmbeddedFiles(), QByteArray()), std::runtime_error);
    EXPECT_THROW(buildContext(R"({"manifest":{"version":"0.4"}})", EmbeddedFiles(), QByteArray()), std::runtime_error);
}

}  // namespace
