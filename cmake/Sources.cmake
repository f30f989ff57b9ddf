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

set(SKELVANE_CORE_OBJECTS
    sv_model
    sv_schema)
