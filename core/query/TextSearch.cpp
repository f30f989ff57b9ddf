#include "core/query/TextSearch.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <utility>

#include "core/query/IndexedValue.h"

namespace skelvane {
namespace {

// Each byte lower-cased when it belongs to a term (ASCII letters and
// digits), 0 when it separates terms.
constexpr std::array<char, 256> kTermByte = [] {
    std::array<char, 256> t{};
    for (int c = '0'; c <= '9'; ++c) t[size_t(c)] = char(c);
    for (int c = 'a'; c <= 'z'; ++c) t[size_t(c)] = t[size_t(c - 'a' + 'A')] = char(c);
    return t;
}();

// Calls f(term) for every term of `text` in order, each a view into
// `buffer` (which holds the lower-cased text) valid until the next call.
template <class F>
void forEachTerm(std::string_view text, std::string& buffer, F&& f) {
    buffer.resize(text.size());
    char* out = buffer.data();
    size_t start = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = kTermByte[static_cast<unsigned char>(text[i])];
        out[i] = c;
        if (c == 0) {
            if (i > start) f(std::string_view(out + start, i - start));
            start = i + 1;
        }
    }
    if (text.size() > start) f(std::string_view(out + start, text.size() - start));
}

struct Scored {
    double score;
    uint64_t doc;
};

// Best first; equal scores in document order.
std::vector<const Element*> ranked(std::vector<Scored>& hits, const std::vector<const Element*>& docs) {
    std::sort(hits.begin(), hits.end(), [](const Scored& a, const Scored& b) {
        return a.score > b.score || (a.score == b.score && a.doc < b.doc);
    });
    std::vector<const Element*> out;
    out.reserve(hits.size());
    for (const Scored& h : hits) out.push_back(docs[h.doc]);
    return out;
}

}  // namespace

std::vector<std::string> textTerms(std::string_view text) {
    std::vector<std::string> out;
    std::string buffer;
    forEachTerm(text, buffer, [&](std::string_view t) { out.emplace_back(t); });
    return out;
}

TextIndex::TextIndex(const Document& doc, std::string fieldName) : field(std::move(fieldName)) {
    Value scratch;
    std::string buffer;
    for (const Element& e : doc.r().elements) {
        const Value* v = indexedValue(e, field, scratch);
        if (!v || v->dtype != DType::Str || v->strings.empty() || v->strings[0].empty()) continue;
        const uint64_t number = docs.size();
        docs.push_back(&e);
        // Postings grow in document order, so the term's last posting is this
        // document's when the term was already seen in it.
        forEachTerm(v->strings[0], buffer, [&](std::string_view term) {
            auto it = postings.find(term);
            if (it == postings.end()) it = postings.emplace(std::string(term), std::vector<Post>()).first;
            std::vector<Post>& list = it->second;
            if (!list.empty() && list.back().doc == number) {
                if (list.back().tf < std::numeric_limits<int32_t>::max()) ++list.back().tf;
            } else {
                list.push_back({number, 1});
            }
        });
    }
}

double TextIndex::idf(std::string_view term) const {
    const auto it = postings.find(term);
    const double df = it == postings.end() ? 0.0 : double(it->second.size());
    const double n = double(docs.size());
    return std::log((n + 1.0) / (df + 1.0) + 1.0);
}

std::vector<const Element*> TextIndex::search(const std::string& query) const {
    const std::vector<std::string> terms = textTerms(query);
    if (terms.empty()) return {};
    const auto it = postings.find(terms[0]);
    if (it == postings.end()) return {};
    const double w = idf(terms[0]);
    std::vector<Scored> hits;
    hits.reserve(it->second.size());
    for (const Post& p : it->second) hits.push_back({w * double(p.tf), p.doc});
    return ranked(hits, docs);
}

std::vector<const Element*> TextIndex::searchAll(const std::string& query) const {
    const std::vector<std::string> terms = textTerms(query);
    if (terms.empty()) return {};
    struct Tally {
        double score = 0.0;
        size_t hits = 0;
    };
    std::unordered_map<uint64_t, Tally> tally;
    for (const std::string& term : terms) {
        const auto it = postings.find(term);
        if (it == postings.end()) return {};
        const double w = idf(term);
        for (const Post& p : it->second) {
            Tally& t = tally[p.doc];
            t.score += w * double(p.tf);
            ++t.hits;
        }
    }
    std::vector<Scored> hits;
    for (const auto& [doc, t] : tally)
        if (t.hits == terms.size()) hits.push_back({t.score, doc});
    return ranked(hits, docs);
}

}  // namespace skelvane
