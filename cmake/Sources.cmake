# Source groups. A group is one object library; deliverables pick the groups
# they carry (the server carries the model without Schema, for example).

# Subsystem 1: document model (without schema validation).
skelvane_object_library(sv_model
    core/util/SharedString.cpp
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

set(SKELVANE_CORE_OBJECTS
    sv_model
    sv_schema
    sv_formats
    sv_layering
    sv_codecs)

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
