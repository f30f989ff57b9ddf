#pragma once
// Writer of the native text format (".quelma").

#include <optional>
#include <string>

#include "core/model/Document.h"

namespace skelvane {

// The whole document as text in the native format: the header line, one block
// per top-level element (children nested inside, `indent` spaces per level; a
// negative width counts as 0), then the layer edits; a glob link whose target
// holds no "*" is written "connect glob <target> = <source>", which the reader
// takes for a glob link (without "glob", for a plain connection). Numbers of
// float types are written so that they read back as they were: infinities
// and NaN as inf, -inf and nan (any NaN reads back as the quiet NaN), a
// negative zero as -0. Fails, giving nothing and the reason in `why` when it
// is not null, for a document the reader would refuse: elements that nest
// deeper than kMaxTextNesting levels (TextParser.h; the binary crate holds
// any depth), a value of more than kMaxValueRank dimensions (Value.h; no
// format holds one), or paths that cost more than the reader's budget for the
// text written (PathBudget::kMessage; a deep-then-wide document can).
std::optional<std::string> serialize(const Document& doc, int indent = 4, std::string* why = nullptr);

// Whether serialize succeeds for `doc`, up to the path budget, which only the
// size of the written text settles; when not, and `why` is not null, the
// reason it would give.
bool textWritable(const Document& doc, std::string* why);

}  // namespace skelvane
