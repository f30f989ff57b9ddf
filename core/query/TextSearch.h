#pragma once
// The text index: an inverted index over one string property of every
// element of a document, ranking matches by tf-idf.
//
// A snapshot: it reads the property at time 0.0 when it is built and keeps
// pointers to the document's elements, so the document must outlive it and
// must not change while it is in use. Queries take no lock; several threads
// may query one index at once.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/model/Document.h"
#include "core/util/Bytes.h"
#include "core/util/Hash.h"

namespace skelvane {

// The terms of `text` in order of appearance, duplicates kept: maximal runs
// of ASCII letters and digits, lower-cased. Every other byte, and so every
// byte of a multi-byte UTF-8 character, separates terms. The C locale is
// never consulted.
std::vector<std::string> textTerms(std::string_view text);

class TextIndex {
public:
    struct Post {
        uint64_t doc;  // document number: position in `docs`
        int32_t tf;    // occurrences of the term in that document's text
    };
    // Hash and equality that also take string views, so a term is looked up
    // without making a string of it.
    struct TermHash {
        using is_transparent = void;
        size_t operator()(std::string_view s) const noexcept { return util::hashBytes(s); }
    };
    struct TermEqual {
        using is_transparent = void;
        bool operator()(std::string_view a, std::string_view b) const noexcept { return util::sameBytes(a, b); }
    };

    // Indexes property `field` of every element of `doc`, in document order.
    // An element whose value at time 0.0 is a str value with a non-empty first
    // string is a document, even when that text holds no term; every other
    // element is skipped.
    TextIndex(const Document& doc, std::string field);

    // ln((N + 1) / (df + 1) + 1) for N documents, df of which hold `term`:
    // positive, and larger for rarer terms.
    double idf(std::string_view term) const;

    // The documents holding the first term of `query`, by idf * tf, best
    // first (equal scores in document order). Empty without a term.
    std::vector<const Element*> search(const std::string& query) const;
    // The documents holding every term of `query`, by the sum over the
    // query's term occurrences of idf * tf, best first (equal scores in
    // document order). Empty without a term or when a term is in no document.
    std::vector<const Element*> searchAll(const std::string& query) const;

    std::string field;
    std::vector<const Element*> docs;  // document order; position = document number
    // Per term, one posting per document holding it, in document order.
    std::unordered_map<std::string, std::vector<Post>, TermHash, TermEqual> postings;
};

}  // namespace skelvane
