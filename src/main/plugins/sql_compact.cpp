#include "sql_compact.h"

#include <QJsonObject>
#include <QString>

#include <sqlite3.h>

#include <charconv>
#include <cmath>
#include <cstring>
#include <string_view>
#include <algorithm>
#include <unordered_map>

namespace qlmr::sql {
namespace {

enum Kind : char { kNull = 0, kInteger = 1, kReal = 2, kText = 3, kBlob = 4 };

// Below this many rows a column stays a dictionary; beyond, it becomes plain values once more than
// half of its values are distinct, which keeps unique columns (keys, sequence ids) from hashing
// every value.
constexpr std::uint32_t kDictionaryTrial = 1024;

// Values one after another: a kind and its bytes each (numbers as their 8 bytes).
struct Values {
    std::string kinds;
    std::vector<std::uint32_t> ends;
    std::string bytes;

    std::size_t size() const { return kinds.size(); }
    std::string_view at(std::size_t i) const {
        const std::uint32_t begin = i == 0 ? 0 : ends[i - 1];
        return std::string_view(bytes).substr(begin, ends[i] - begin);
    }
    void push(char kind, std::string_view payload) {
        kinds.push_back(kind);
        bytes.append(payload);
        ends.push_back(static_cast<std::uint32_t>(bytes.size()));
    }
};

bool isAscii(std::string_view s) {
    for (const char c : s) {
        if (static_cast<unsigned char>(c) >= 0x80) return false;
    }
    return true;
}

void appendHex4(std::string& out, unsigned u) {
    static const char hex[] = "0123456789abcdef";
    out += "\\u";
    out += hex[(u >> 12) & 15];
    out += hex[(u >> 8) & 15];
    out += hex[(u >> 4) & 15];
    out += hex[u & 15];
}

void appendEscapedUnit(std::string& out, unsigned u) {
    if (u == '"') out += "\\\"";
    else if (u == '\\') out += "\\\\";
    else if (u < 0x20 || u >= 0x80) appendHex4(out, u);
    else out += static_cast<char>(u);
}

// The characters of a text, JSON-escaped, without quotes. Text that is not ASCII goes through
// QString as select's answer does, so invalid UTF-8 reads the same both ways.
void appendTextBody(std::string& out, std::string_view s) {
    if (isAscii(s)) {
        for (const char c : s) appendEscapedUnit(out, static_cast<unsigned char>(c));
        return;
    }
    const QString text = QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size()));
    for (const QChar c : text) appendEscapedUnit(out, c.unicode());
}

void appendText(std::string& out, std::string_view s) {
    out += '"';
    appendTextBody(out, s);
    out += '"';
}

std::size_t escapedUnitLength(unsigned u) { return u == '"' || u == '\\' ? 2 : u < 0x20 || u >= 0x80 ? 6 : 1; }

// What appendTextBody() writes for the text, in bytes.
std::size_t textBodyLength(std::string_view s) {
    std::size_t n = 0;
    if (isAscii(s)) {
        for (const char c : s) n += escapedUnitLength(static_cast<unsigned char>(c));
        return n;
    }
    for (const QChar c : QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size()))) n += escapedUnitLength(c.unicode());
    return n;
}

template <typename T>
void appendNumber(std::string& out, T v) {
    char buf[32];
    const auto end = std::to_chars(buf, buf + sizeof buf, v).ptr;
    out.append(buf, end);
}

// Lists of whole numbers (indexes, lengths) as one text: the digit count of each number, then
// every number in that many digits of base 64 ("A"–"Z", "a"–"z", "0"–"9", "-", "_"), most
// significant first. A text of few characters parses far faster than a list of numbers.
// False, with nothing written, when the text would pass `limit`.
bool appendPacked(std::string& out, const std::vector<std::uint32_t>& values, std::size_t limit) {
    static const char digits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
    std::uint32_t most = 0;
    for (const std::uint32_t v : values) most = std::max(most, v);
    int width = 1;
    while (width < 6 && (most >> (6 * width)) != 0) ++width;
    if (out.size() + 3 + values.size() * static_cast<std::size_t>(width) > limit) return false;
    out += '"';
    out += static_cast<char>('0' + width);
    for (const std::uint32_t v : values) {
        for (int d = width - 1; d >= 0; --d) out += digits[(v >> (6 * d)) & 63];
    }
    out += '"';
    return true;
}

void appendValue(std::string& out, char kind, std::string_view payload) {
    switch (kind) {
        case kInteger: {
            std::int64_t v;
            std::memcpy(&v, payload.data(), sizeof v);
            appendNumber(out, v);
            break;
        }
        case kReal: {
            double v;
            std::memcpy(&v, payload.data(), sizeof v);
            // A value JSON cannot hold reads as null, as in select's answer.
            if (std::isfinite(v)) appendNumber(out, v);
            else out += "null";
            break;
        }
        case kText: appendText(out, payload); break;
        case kBlob: {
            out += '[';
            for (std::size_t i = 0; i < payload.size(); ++i) {
                if (i) out += ',';
                appendNumber(out, static_cast<unsigned>(static_cast<unsigned char>(payload[i])));
            }
            out += ']';
            break;
        }
        default: out += "null";
    }
}

// Whether appendValue() can write the value after `used` bytes within `limit`. A value of many
// bytes is measured only when the most its bytes could take (6 each) would not fit.
bool fits(std::size_t used, char kind, std::string_view payload, std::size_t limit) {
    const std::size_t room = limit > used ? limit - used : 0;
    if (payload.size() * 6 + 32 <= room) return true;
    std::size_t length = 4;
    if (kind == kText) {
        length = 2 + textBodyLength(payload);
    } else if (kind == kBlob) {
        length = payload.empty() ? 2 : 1 + payload.size();  // the brackets and the commas
        for (const char c : payload) {
            const auto b = static_cast<unsigned char>(c);
            length += b >= 100 ? 3 : b >= 10 ? 2 : 1;
        }
    }
    return length <= room;
}

// Hands the value of a column of the current row to `take`, as its kind and bytes.
template <typename Take>
void withCell(sqlite3_stmt* stmt, int col, Take&& take) {
    switch (sqlite3_column_type(stmt, col)) {
        case SQLITE_INTEGER: {
            const std::int64_t v = sqlite3_column_int64(stmt, col);
            take(kInteger, std::string_view(reinterpret_cast<const char*>(&v), sizeof v));
            break;
        }
        case SQLITE_FLOAT: {
            const double v = sqlite3_column_double(stmt, col);
            take(kReal, std::string_view(reinterpret_cast<const char*>(&v), sizeof v));
            break;
        }
        case SQLITE_TEXT: {
            const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt, col));
            take(kText, std::string_view(text, static_cast<std::size_t>(sqlite3_column_bytes(stmt, col))));
            break;
        }
        case SQLITE_BLOB: {
            const auto* blob = static_cast<const char*>(sqlite3_column_blob(stmt, col));
            const int size = sqlite3_column_bytes(stmt, col);
            take(kBlob, size > 0 ? std::string_view(blob, static_cast<std::size_t>(size)) : std::string_view());
            break;
        }
        default: take(kNull, std::string_view());
    }
}

// Bytes a value costs a column beside its own: its kind and where it ends; an entry of the
// dictionary's lookup beside its key.
constexpr std::size_t kValueCost = 5;
constexpr std::size_t kLookupCost = 48;

}  // namespace

struct CompactRows::Column {
    bool dictionary = true;
    // A dictionary's distinct values in order of first appearance, or every row's value.
    Values values;
    std::unordered_map<std::string, std::uint32_t> lookup;
    std::vector<std::uint32_t> index;
    bool asciiText = true;  // every value so far is text of ASCII characters
    std::size_t held = 0;   // bytes of the above

    void keep(char kind, std::string_view payload) {
        values.push(kind, payload);
        held += payload.size() + kValueCost;
    }

    void add(char kind, std::string_view payload, std::uint32_t rows) {
        asciiText = asciiText && kind == kText && isAscii(payload);
        if (!dictionary) {
            keep(kind, payload);
            return;
        }
        held += sizeof(std::uint32_t);
        // Neighbouring rows often share a value (one ten-pull's time, its pool): no hashing then.
        if (!index.empty()) {
            const std::uint32_t last = index.back();
            if (values.kinds[last] == kind && values.at(last) == payload) {
                index.push_back(last);
                return;
            }
        }
        std::string key;
        key.reserve(payload.size() + 1);
        key += kind;
        key.append(payload);
        const std::size_t keySize = key.size();
        const auto [it, added] = lookup.try_emplace(std::move(key), static_cast<std::uint32_t>(values.size()));
        if (added) {
            keep(kind, payload);
            held += keySize + kLookupCost;
        }
        index.push_back(it->second);
        if (rows >= kDictionaryTrial && values.size() * 2 > rows) becomePlain();
    }

    void becomePlain() {
        Values plain;
        plain.kinds.reserve(index.size());
        plain.ends.reserve(index.size());
        for (const std::uint32_t i : index) plain.push(values.kinds[i], values.at(i));
        held = plain.bytes.size() + plain.size() * kValueCost;
        values = std::move(plain);
        lookup = {};
        index = {};
        dictionary = false;
    }

    // False when the text would pass `limit`.
    bool write(std::string& out, std::uint32_t rows, std::size_t limit) {
        if (dictionary && rows > 0 && values.size() * 2 > rows) becomePlain();
        const auto list = [&](std::size_t count) {
            for (std::size_t i = 0; i < count; ++i) {
                if (!fits(out.size() + 1, values.kinds[i], values.at(i), limit)) return false;
                if (i) out += ',';
                appendValue(out, values.kinds[i], values.at(i));
            }
            return true;
        };
        if (dictionary && values.size() == 1) {
            out += "{\"same\":";
            if (!list(1)) return false;
            out += '}';
        } else if (dictionary && rows > 0) {
            out += "{\"dict\":[";
            if (!list(values.size())) return false;
            out += "],\"index\":";
            if (!appendPacked(out, index, limit)) return false;
            out += '}';
        } else if (asciiText && rows > 0) {
            return writeFrontCoded(out, limit);
        } else {
            out += "{\"values\":[";
            if (!list(values.size())) return false;
            out += "]}";
        }
        return out.size() <= limit;
    }

    // Neighbouring rows of keys and sequence ids share most of their characters.
    bool writeFrontCoded(std::string& out, std::size_t limit) const {
        std::string text;
        std::vector<std::uint32_t> front;
        std::vector<std::uint32_t> lengths;
        front.reserve(values.size());
        lengths.reserve(values.size());
        std::string_view previous;
        for (std::size_t r = 0; r < values.size(); ++r) {
            const std::string_view s = values.at(r);
            std::size_t k = 0;
            const std::size_t most = std::min(s.size(), previous.size());
            while (k < most && s[k] == previous[k]) ++k;
            front.push_back(static_cast<std::uint32_t>(k));
            lengths.push_back(static_cast<std::uint32_t>(s.size() - k));
            if (!fits(out.size() + text.size(), kText, s.substr(k), limit)) return false;
            appendTextBody(text, s.substr(k));
            previous = s;
        }
        out += "{\"front\":";
        if (!appendPacked(out, front, limit)) return false;
        out += ",\"len\":";
        if (!appendPacked(out, lengths, limit)) return false;
        if (out.size() + text.size() + 11 > limit) return false;
        out += ",\"text\":\"";
        out += text;
        out += "\"}";
        return true;
    }
};

CompactRows::CompactRows(sqlite3_stmt* stmt, std::size_t limit) : stmt_(stmt), limit_(limit) {
    const int count = sqlite3_column_count(stmt);
    for (int c = 0; c < count; ++c) {
        const char* name = sqlite3_column_name(stmt, c);
        names_.emplace_back(name ? name : "");
        columns_.push_back(std::make_unique<Column>());
    }
}

CompactRows::~CompactRows() = default;

bool CompactRows::addRow() {
    ++rows_;
    for (std::size_t c = 0; c < columns_.size(); ++c) {
        Column& column = *columns_[c];
        const std::size_t before = column.held;
        withCell(stmt_, static_cast<int>(c), [&](char kind, std::string_view payload) { column.add(kind, payload, rows_); });
        held_ = held_ - before + column.held;
    }
    return held_ <= limit_;
}

std::optional<std::string> CompactRows::json() {
    std::string out;
    out += "{\"rows\":";
    appendNumber(out, rows_);
    out += ",\"columns\":[";
    for (std::size_t c = 0; c < names_.size(); ++c) {
        if (c) out += ',';
        appendText(out, names_[c]);
    }
    out += "],\"data\":[";
    for (std::size_t c = 0; c < columns_.size(); ++c) {
        if (c) out += ',';
        if (!columns_[c]->write(out, rows_, limit_)) return std::nullopt;
    }
    out += "]}";
    if (out.size() > limit_) return std::nullopt;
    return out;
}

RowsText::RowsText(sqlite3_stmt* stmt, std::size_t limit) : stmt_(stmt), limit_(limit) {
    // QJsonObject keeps its keys in an order of its own, and one value for a name given twice.
    QJsonObject columns;
    const int count = sqlite3_column_count(stmt);
    for (int c = 0; c < count; ++c) columns.insert(QString::fromUtf8(sqlite3_column_name(stmt, c)), c);
    for (auto it = columns.constBegin(); it != columns.constEnd(); ++it) {
        std::string key;
        const QByteArray name = it.key().toUtf8();
        appendText(key, std::string_view(name.constData(), static_cast<std::size_t>(name.size())));
        key += ':';
        keys_.emplace_back(std::move(key), it.value().toInt());
    }
}

bool RowsText::addRow() {
    text_ += text_.size() > 1 ? ",{" : "{";
    bool first = true;
    bool fit = true;
    for (const auto& [key, col] : keys_) {
        if (!first) text_ += ',';
        first = false;
        text_ += key;
        withCell(stmt_, col, [&](char kind, std::string_view payload) {
            fit = fits(text_.size() + 2, kind, payload, limit_);
            if (fit) appendValue(text_, kind, payload);
        });
        if (!fit) return false;
    }
    text_ += '}';
    return text_.size() + 1 <= limit_;
}

std::string RowsText::json() && {
    text_ += ']';
    return std::move(text_);
}

}  // namespace qlmr::sql
