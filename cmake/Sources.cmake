# Source groups. A group is one object library; deliverables pick the groups
# they carry (the server carries the model without Schema, for example).

# Subsystem 1: document model (without schema validation).
skelvane_object_library(sv_model
    core/model/Value.cpp
    core/model/TypeAliases.cpp
    core/model/Path.cpp
    core/model/PathPattern.cpp
    core/model/Document.cpp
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
    core/layering/ComposeFile.cpp)

# Subsystem 4: the codecs the server carries ...
skelvane_object_library(sv_codecs
    core/codecs/FileCodecs.cpp
    core/codecs/Json.cpp
    core/codecs/JsonCodec.cpp)

# Subsystem 6: queries, indexes and scene evaluation (the core only).
skelvane_object_library(sv_query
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
    core/capi/CTree.cpp
    core/capi/CConnections.cpp
    core/capi/CMetadata.cpp
    core/capi/CScene.cpp
    core/capi/CReaders.cpp
    core/capi/CWriters.cpp)
# The functions over the codec registry and over diff and overlay join as
# soon as those services are part of the tree.
file(READ ${PROJECT_SOURCE_DIR}/core/model/Document.h _sv_document_h)
if(EXISTS ${PROJECT_SOURCE_DIR}/core/codecs/Codecs.h AND _sv_document_h MATCHES "bool save\\(")
    set(SKELVANE_CAPI_CODECS ON)
    list(APPEND SKELVANE_CAPI_SOURCES core/capi/CCodecs.cpp)
endif()
if(EXISTS ${PROJECT_SOURCE_DIR}/core/layering/Diff.h AND EXISTS ${PROJECT_SOURCE_DIR}/core/layering/Overlay.h)
    set(SKELVANE_CAPI_LAYERS ON)
    list(APPEND SKELVANE_CAPI_SOURCES core/capi/CLayers.cpp)
endif()
skelvane_object_library(sv_capi ${SKELVANE_CAPI_SOURCES})
target_compile_options(sv_capi PRIVATE -fvisibility=hidden)

set(SKELVANE_CORE_OBJECTS
    sv_model
    sv_schema
    sv_formats
    sv_layering
    sv_codecs
    sv_query
    sv_capi)

# Subsystem 5: the server's own sources (main.cpp is added by the program).
skelvane_object_library(sv_server
    server/Log.cpp
    server/CommandLine.cpp
    server/StdioLoop.cpp
    server/Message.cpp
    server/ReplyText.cpp
    server/RequestFilter.cpp
    server/Dispatch.cpp
    server/Tools.cpp
    server/ElementTools.cpp
    server/FileTools.cpp
    server/FilePaths.cpp
    server/ValueConvert.cpp)

# What the server carries besides its own sources.
set(SKELVANE_SERVER_OBJECTS
    sv_server
    sv_model
    sv_formats
    sv_layering
    sv_codecs)
