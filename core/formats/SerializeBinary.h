#pragma once
// The native binary crate (".quelm"): magic "QELMC\0", version 4, a flags word
// (bit 0: compressed body), then the body: string table, element records,
// connections, deletions, connection deletions and the optional reorder (tag
// 1) and glob-link (tag 2) sections. Little-endian, fixed-width fields.
//
// One file per part: CrateLayout.h (the byte layout), CrateWriter.h
// (serializeBinary), CrateReader.h (deserializeBinary), CrateWritable.h
// (crateWritable), and what they share, CrateStringTable.h (serial::
// StringTable) and ByteReader.h (serial::Reader). This header gathers the
// public ones.

#include "core/formats/ByteReader.h"
#include "core/formats/CrateReader.h"
#include "core/formats/CrateStringTable.h"
#include "core/formats/CrateWritable.h"
#include "core/formats/CrateWriter.h"
