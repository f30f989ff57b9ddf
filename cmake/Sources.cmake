# Source groups. A group is one object library; deliverables pick the groups
# they carry (the server carries the model without Schema, for example).

# Subsystem 1: document model (without schema validation).
skelvane_object_library(sv_model
    core/util/SharedString.cpp
    core/util/SegmentList.cpp
    core/model/Value.cpp
    core/model/TypeAliases.cpp
    core/model/Path.cpp
    core/model/PathPattern.cpp
    core/model/Document.cpp
    core/model/ChildIndex.cpp
    core/model/SlotIndex.cpp
    core/model/TimeSamples.cpp
    core/model/AssetStore.cpp)

# Schema validation: in both libraries, not in the server.
skelvane_object_library(sv_schema
    core/model/Schema.cpp)

# Subsystem 2: native file formats.
skelvane_object_library(sv_formats
    core/formats/TextLexer.cpp
    core/formats/TextParser.cpp
    core/formats/SerializeTextWrite.cpp
    core/formats/CrateStringTable.cpp
    core/formats/CrateWriter.cpp
    core/formats/CrateWritable.cpp
    core/formats/ByteReader.cpp
    core/formats/CrateReader.cpp
    core/formats/SerializePackage.cpp
    core/formats/Compress.cpp
    core/formats/Serialize.cpp
    core/formats/Io.cpp)

# Subsystem 3: composition of referenced files (the core and the server).
skelvane_object_library(sv_layering
    core/layering/Compose.cpp
    core/layering/ComposeFile.cpp
    core/layering/ElementMerge.cpp)

# Subsystem 3: the layer algebra and the event log (the core only).
skelvane_object_library(sv_history
    core/layering/SameProperty.cpp
    core/layering/Overlay.cpp
    core/layering/Diff.cpp
    core/layering/Conflicts.cpp
    core/layering/Merge.cpp
    core/layering/EventLog.cpp)

# Subsystem 4: the codecs the server carries ...
skelvane_object_library(sv_codecs
    core/codecs/FileCodecs.cpp
    core/codecs/Json.cpp
    core/codecs/JsonCodec.cpp
    core/codecs/XmlText.cpp
    core/codecs/HtmlEntities.cpp
    core/codecs/DocBuilder.cpp
    core/codecs/HtmlTokenizer.cpp
    core/codecs/HtmlMath.cpp
    core/codecs/HtmlReader.cpp
    core/codecs/HtmlWriter.cpp
    core/codecs/HtmlCodec.cpp
    core/codecs/SvgCodec.cpp
    core/codecs/markdown/MarkdownAlerts.cpp
    core/codecs/markdown/MarkdownAutolinks.cpp
    core/codecs/markdown/MarkdownCodec.cpp
    core/codecs/markdown/MarkdownCodeIndent.cpp
    core/codecs/markdown/MarkdownEmphasis.cpp
    core/codecs/markdown/MarkdownFenceTabs.cpp
    core/codecs/markdown/MarkdownFootnotes.cpp
    core/codecs/markdown/MarkdownFrontMatter.cpp
    core/codecs/markdown/MarkdownHtmlBlockTags.cpp
    core/codecs/markdown/MarkdownHtmlContinuation.cpp
    core/codecs/markdown/MarkdownInlineHtml.cpp
    core/codecs/markdown/MarkdownItemEnds.cpp
    core/codecs/markdown/MarkdownLineMarks.cpp
    core/codecs/markdown/MarkdownMath.cpp
    core/codecs/markdown/MarkdownParagraphFences.cpp
    core/codecs/markdown/MarkdownRead.cpp
    core/codecs/markdown/MarkdownTables.cpp
    core/codecs/markdown/MarkdownWrite.cpp
    core/codecs/markdown/MarkdownWriteAddresses.cpp
    core/codecs/markdown/MarkdownWriteAlerts.cpp
    core/codecs/markdown/MarkdownWriteBlocks.cpp
    core/codecs/markdown/MarkdownWriteFootnotes.cpp
    core/codecs/markdown/MarkdownWriteInlines.cpp
    core/codecs/markdown/MarkdownWriteLines.cpp
    core/codecs/markdown/MarkdownWriteLookahead.cpp
    core/codecs/markdown/MarkdownWriteSpans.cpp
    core/codecs/markdown/MarkdownWriteText.cpp)

# Markdown is read through md4c (Debian's libmd4c-dev), found by pkg-config
# or else by its own CMake package. pkg-config comes first: Debian's CMake
# package also names md4c-html, a library of another package, and fails when
# that is not installed. Every deliverable that carries the codecs links it.
find_package(PkgConfig QUIET)
if(PKG_CONFIG_FOUND)
    pkg_check_modules(MD4C QUIET IMPORTED_TARGET md4c)
endif()
if(TARGET PkgConfig::MD4C)
    set(SKELVANE_MD4C PkgConfig::MD4C)
else()
    find_package(md4c CONFIG REQUIRED)
    set(SKELVANE_MD4C md4c::md4c)
endif()
# The Markdown reader parses large inputs on a thread of its own.
find_package(Threads REQUIRED)
target_link_libraries(sv_codecs PUBLIC ${SKELVANE_MD4C} Threads::Threads)

# ... and the registry and bundles, in the libraries only.
skelvane_object_library(sv_registry
    core/codecs/Codecs.cpp
    core/codecs/Bundle.cpp)

# Subsystem 6: queries, indexes and scene evaluation (the core library only).
skelvane_object_library(sv_query
    core/query/Readings.cpp
    core/query/Pred.cpp
    core/query/Query.cpp
    core/query/Analytics.cpp
    core/query/Join.cpp
    core/query/FieldIndex.cpp
    core/query/Columnar.cpp
    core/query/Interner.cpp
    core/query/TextSearch.cpp
    core/query/VectorSearch.cpp
    core/query/Spatial.cpp
    core/query/SlotReader.cpp
    core/query/Evaluate.cpp
    core/query/Transform.cpp
    core/query/Scene.cpp)
# Transforms must round every product and sum on its own, in the order
# written, whatever the project-wide flags become: no fused multiply-add.
set_source_files_properties(
    core/query/SlotReader.cpp
    core/query/Evaluate.cpp
    core/query/Transform.cpp
    core/query/Scene.cpp
    PROPERTIES COMPILE_OPTIONS -ffp-contract=off)

# Subsystem 7: the C interface of the core. Its C++ glue is hidden; only the
# functions marked SKELVANE_API (include/skelvane/skelvane.h) are exported.
set(SKELVANE_CAPI_SOURCES
    core/capi/CData.cpp
    core/capi/CDocument.cpp
    core/capi/CCodecs.cpp
    core/capi/CLayers.cpp
    core/capi/CTree.cpp
    core/capi/CConnections.cpp
    core/capi/CMetadata.cpp
    core/capi/CScene.cpp
    core/capi/CReaders.cpp
    core/capi/CWriters.cpp
    core/capi/CResults.cpp
    core/capi/CEval.cpp
    core/capi/CAssets.cpp
    core/capi/CPackages.cpp
    core/capi/CMerge.cpp
    core/capi/CHistory.cpp
    core/capi/CSchemas.cpp
    core/capi/CPredicates.cpp
    core/capi/CQueries.cpp
    core/capi/CQueryLists.cpp
    core/capi/CFieldIndex.cpp
    core/capi/CSpatialIndex.cpp
    core/capi/CSearchIndexes.cpp
    core/capi/CColumns.cpp)
skelvane_object_library(sv_capi ${SKELVANE_CAPI_SOURCES})
target_compile_options(sv_capi PRIVATE -fvisibility=hidden)

set(SKELVANE_CORE_OBJECTS
    sv_model
    sv_schema
    sv_formats
    sv_layering
    sv_history
    sv_codecs
    sv_registry
    sv_query
    sv_capi)

# Subsystem 8: platform services, in the platform library alone.
skelvane_object_library(sv_platform
    platform/Bus.cpp
    platform/WebSocketFrame.cpp
    platform/NullSystem.cpp
    platform/SystemSelect.cpp
    platform/Sdui.cpp)
# The platform C functions: hidden glue like the core's C interface, with only
# the SKELVANE_API functions of include/skelvane/platform.h exported.
skelvane_object_library(sv_platform_capi
    platform/PlatformC.cpp)
target_compile_options(sv_platform_capi PRIVATE -fvisibility=hidden)

# Subsystem 5: the server's own sources (main.cpp is added by the program).
skelvane_object_library(sv_server
    server/Log.cpp
    server/CommandLine.cpp
    server/StdioLoop.cpp
    server/Sha256.cpp
    server/BearerCheck.cpp
    server/HttpHead.cpp
    server/SocketIo.cpp
    server/HttpRequest.cpp
    server/HttpServer.cpp
    server/HttpDrainer.cpp
    server/HttpMode.cpp
    server/Message.cpp
    server/ReplyText.cpp
    server/ValidUtf8.cpp
    server/RequestFilter.cpp
    server/Dispatch.cpp
    server/Tools.cpp
    server/ElementTools.cpp
    server/FileTools.cpp
    server/FilePaths.cpp
    server/ConfinedFiles.cpp
    server/ExchangeTools.cpp
    server/CommitTool.cpp
    server/RunCommand.cpp
    server/ValueConvert.cpp)

# What the server carries besides its own sources.
set(SKELVANE_SERVER_OBJECTS
    sv_server
    sv_model
    sv_formats
    sv_layering
    sv_codecs)
