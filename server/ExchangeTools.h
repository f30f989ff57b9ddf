#pragma once
// The tools that move the document through the foreign codecs: "import" reads
// a file of any format into the document, "export" writes the document in
// any format; both confined to the launch root.

#include <cstdint>
#include <string_view>

#include "core/codecs/FileCodecs.h"
#include "server/Session.h"
#include "server/ToolCall.h"

namespace qserver {

// The largest file "import" reads: the limit of one request.
inline constexpr uint64_t kMaxImportBytes = uint64_t{16} << 20;

// The codec of a format text (exact, case-sensitive): json; md, markdown;
// html, htm; svg; txt, text, csv, xml (plain text); null for quelma, quelm
// and "" (the native formats); the blob codec for any other text. One shared
// instance each, built on first use and kept for the whole process.
const skelvane::CodecImpl* codecFor(std::string_view format);

ToolResult importDocument(Session& s, const Args& a);
ToolResult exportDocument(Session& s, const Args& a);

}  // namespace qserver
