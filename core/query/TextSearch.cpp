#include "core/query/TextSearch.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <stdexcept>
#include <utility>

#include "core/query/IndexedValue.h"
#include "core/util/FlatTable.h"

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

// Dense numbers of terms, in order of first appearance: open addressing
// over the numbers, each slot holding the high half of its term's hash
// (where the probe starts) above the number.
struct TermNumbers {
    static constexpr uint64_t kFree = ~uint64_t{0};
    std::vector<uint64_t> slots = std::vector<uint64_t>(1024, kFree);
    std::vector<std::string> terms;

    // The number of `term`, or kNone.
    static constexpr uint32_t kNone = ~uint32_t{0};
    uint32_t find(std::string_view term) const noexcept { return find(term, util::hashBytes(term) >> 32); }
    uint32_t find(std::string_view term, uint64_t tag) const noexcept {
        const size_t mask = slots.size() - 1;
        for (size_t k = tag & mask;; k = (k + 1) & mask) {
            const uint64_t s = slots[k];
            if (s == kFree) return kNone;
            if (s >> 32 == tag && util::sameBytes(terms[static_cast<uint32_t>(s)], term))
                return static_cast<uint32_t>(s);
        }
    }
    // The number of `term`, numbering it when new.
    uint32_t of(std::string_view term) {
        const uint64_t tag = util::hashBytes(term) >> 32;
        if (const uint32_t t = find(term, tag); t != kNone) return t;
        if (terms.size() >= kNone) throw std::length_error("TextIndex: too many terms");
        if (2 * (terms.size() + 1) > slots.size())
            util::rehash(slots, 2 * slots.size(), kFree, [](uint64_t s) { return s == kFree; },
                         [](uint64_t s) { return s >> 32; });
        const size_t mask = slots.size() - 1;
        const auto t = static_cast<uint32_t>(terms.size());
        slots[util::freeSlot(slots.data(), mask, tag, [](uint64_t s) { return s == kFree; })] = tag << 32 | t;
        terms.emplace_back(term);
        return t;
    }
};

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
    // Two passes over the texts. The first numbers the terms densely (a flat
    // table) and counts the documents of each; the second writes each
    // posting list into room made for exactly its length, so no list is
    // ever copied to grow. The count of a term in the current document stays
    // beside its number, so a repeated term touches no list: its posting is
    // written once the term turns up in a later document (or at the end).
    TermNumbers numbers;
    struct Seen {
        uint64_t doc;  // the last document holding the term
        uint64_t n;    // first pass: documents holding it; second: its count there
    };
    std::vector<Seen> seen;
    Value scratch;
    std::string buffer;
    auto textOf = [&](const Element& e) -> const std::string* {
        const Value* v = indexedValue(e, field, scratch);
        if (!v || v->dtype != DType::Str || v->strings.empty() || v->strings[0].empty()) return nullptr;
        return &v->strings[0];
    };
    for (const Element& e : doc.r().elements) {
        const std::string* text = textOf(e);
        if (!text) continue;
        const uint64_t number = docs.size();
        docs.push_back(&e);
        forEachTerm(*text, buffer, [&](std::string_view term) {
            const uint32_t t = numbers.of(term);
            if (t == seen.size()) {
                seen.push_back({number, 1});
            } else if (seen[t].doc != number) {
                seen[t].doc = number;
                ++seen[t].n;
            }
        });
    }
    std::vector<std::vector<Post>> lists(seen.size());
    for (size_t t = 0; t < seen.size(); ++t) {
        lists[t].reserve(seen[t].n);
        seen[t] = {~uint64_t{0}, 0};
    }
    for (uint64_t number = 0; number < docs.size(); ++number) {
        forEachTerm(*textOf(*docs[number]), buffer, [&](std::string_view term) {
            const uint32_t t = numbers.find(term);
            Seen& s = seen[t];
            if (s.doc != number) {
                if (s.n != 0) lists[t].push_back({s.doc, int32_t(s.n)});
                s = {number, 0};
            }
            if (s.n < uint64_t(std::numeric_limits<int32_t>::max())) ++s.n;
        });
    }
    postings.reserve(lists.size());
    for (size_t t = 0; t < lists.size(); ++t) {
        lists[t].push_back({seen[t].doc, int32_t(seen[t].n)});
        postings.emplace(std::move(numbers.terms[t]), std::move(lists[t]));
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
    // Each distinct term once, in order of first appearance, with the number
    // of times the query names it: a repeated term adds its idf * tf once per
    // occurrence, so its postings are read once and their share multiplied.
    struct Distinct {
        const std::vector<Post>* posts;
        double weight;  // idf
        double times;   // occurrences in the query
    };
    std::vector<Distinct> distinct;
    std::unordered_map<std::string_view, size_t> position;
    for (const std::string& term : terms) {
        const auto [at, fresh] = position.try_emplace(term, distinct.size());
        if (!fresh) {
            distinct[at->second].times += 1.0;
            continue;
        }
        const auto it = postings.find(term);
        if (it == postings.end()) return {};
        distinct.push_back({&it->second, idf(term), 1.0});
    }
    struct Tally {
        double score = 0.0;
        size_t hits = 0;
    };
    std::unordered_map<uint64_t, Tally> tally;
    for (const Distinct& d : distinct) {
        for (const Post& p : *d.posts) {
            Tally& t = tally[p.doc];
            const double share = d.weight * double(p.tf);
            t.score += d.times == 1.0 ? share : share * d.times;
            ++t.hits;
        }
    }
    std::vector<Scored> hits;
    for (const auto& [doc, t] : tally)
        if (t.hits == distinct.size()) hits.push_back({t.score, doc});
    return ranked(hits, docs);
}

}  // namespace skelvane
