#include "sql_compact.h"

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

template <typename T>
void appendNumber(std::string& out, T v) {
    char buf[32];
    const auto end = std::to_chars(buf, buf + sizeof buf, v).ptr;
    out.append(buf, end);
}

// Lists of whole numbers (indexes, lengths) as one text: the digit count of each number, then
// every number in that many digits of base 64 ("A"–"Z", "a"–"z", "0"–"9", "-", "_"), most
// significant first. A text of few characters parses far faster than a list of numbers.
void appendPacked(std::string& out, const std::vector<std::uint32_t>& values) {
    static const char digits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
    std::uint32_t most = 0;
    for (const std::uint32_t v : values) most = std::max(most, v);
    int width = 1;
    while (width < 6 && (most >> (6 * width)) != 0) ++width;
    out += '"';
    out += static_cast<char>('0' + width);
    for (const std::uint32_t v : values) {
        for (int d = width - 1; d >= 0; --d) out += digits[(v >> (6 * d)) & 63];
    }
    out += '"';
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

}  // namespace

struct CompactRows::Column {
    bool dictionary = true;
    // A dictionary's distinct values in order of first appearance, or every row's value.
    Values values;
    std::unordered_map<std::string, std::uint32_t> lookup;
    std::vector<std::uint32_t> index;
    bool asciiText = true;  // every value so far is text of ASCII characters

    void add(char kind, std::string_view payload, std::uint32_t rows) {
        asciiText = asciiText && kind == kText && isAscii(payload);
        if (!dictionary) {
            values.push(kind, payload);
            return;
        }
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
        const auto [it, added] = lookup.try_emplace(std::move(key), static_cast<std::uint32_t>(values.size()));
        if (added) values.push(kind, payload);
        index.push_back(it->second);
        if (rows >= kDictionaryTrial && values.size() * 2 > rows) becomePlain();
    }

    void becomePlain() {
        Values plain;
        plain.kinds.reserve(index.size());
        plain.ends.reserve(index.size());
        for (const std::uint32_t i : index) plain.push(values.kinds[i], values.at(i));
        values = std::move(plain);
        lookup = {};
        index = {};
        dictionary = false;
    }

    void write(std::string& out, std::uint32_t rows) {
        if (dictionary && rows > 0 && values.size() * 2 > rows) becomePlain();
        if (dictionary && values.size() == 1) {
            out += "{\"same\":";
            appendValue(out, values.kinds[0], values.at(0));
            out += '}';
        } else if (dictionary && rows > 0) {
            out += "{\"dict\":[";
            for (std::size_t i = 0; i < values.size(); ++i) {
                if (i) out += ',';
                appendValue(out, values.kinds[i], values.at(i));
            }
            out += "],\"index\":";
            appendPacked(out, index);
            out += '}';
        } else if (asciiText && rows > 0) {
            writeFrontCoded(out);
        } else {
            out += "{\"values\":[";
            for (std::size_t r = 0; r < values.size(); ++r) {
                if (r) out += ',';
                appendValue(out, values.kinds[r], values.at(r));
            }
            out += "]}";
        }
    }

    // Neighbouring rows of keys and sequence ids share most of their characters.
    void writeFrontCoded(std::string& out) const {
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
            appendTextBody(text, s.substr(k));
            previous = s;
        }
        out += "{\"front\":";
        appendPacked(out, front);
        out += ",\"len\":";
        appendPacked(out, lengths);
        out += ",\"text\":\"";
        out += text;
        out += "\"}";
    }
};

CompactRows::CompactRows(sqlite3_stmt* stmt) : stmt_(stmt) {
    const int count = sqlite3_column_count(stmt);
    for (int c = 0; c < count; ++c) {
        const char* name = sqlite3_column_name(stmt, c);
        names_.emplace_back(name ? name : "");
        columns_.push_back(std::make_unique<Column>());
    }
}

CompactRows::~CompactRows() = default;

void CompactRows::addRow() {
    ++rows_;
    for (std::size_t c = 0; c < columns_.size(); ++c) {
        const int col = static_cast<int>(c);
        Column& column = *columns_[c];
        switch (sqlite3_column_type(stmt_, col)) {
            case SQLITE_INTEGER: {
                const std::int64_t v = sqlite3_column_int64(stmt_, col);
                column.add(kInteger, std::string_view(reinterpret_cast<const char*>(&v), sizeof v), rows_);
                break;
            }
            case SQLITE_FLOAT: {
                const double v = sqlite3_column_double(stmt_, col);
                column.add(kReal, std::string_view(reinterpret_cast<const char*>(&v), sizeof v), rows_);
                break;
            }
            case SQLITE_TEXT: {
                const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, col));
                column.add(kText, std::string_view(text, static_cast<std::size_t>(sqlite3_column_bytes(stmt_, col))), rows_);
                break;
            }
            case SQLITE_BLOB: {
                const auto* blob = static_cast<const char*>(sqlite3_column_blob(stmt_, col));
                const int size = sqlite3_column_bytes(stmt_, col);
                column.add(kBlob, size > 0 ? std::string_view(blob, static_cast<std::size_t>(size)) : std::string_view(), rows_);
                break;
            }
            default: column.add(kNull, {}, rows_);
        }
    }
}

std::string CompactRows::json() {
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
        columns_[c]->write(out, rows_);
    }
    out += "]}";
    return out;
}

}  // namespace qlmr::sql
