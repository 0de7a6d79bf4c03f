#pragma once

#include "embedded.h"

#include <cstddef>

// Data produced at build time from config/ and the built front end (scripts/gen-host-data.mjs).
namespace qlmr::generated {

const char* appConfigJson();
const EmbeddedEntry* embeddedEntries();
std::size_t embeddedEntryCount();
const unsigned char* embeddedBlob();
std::size_t embeddedBlobSize();
const unsigned char* defaultIconPng();
std::size_t defaultIconPngSize();

}  // namespace qlmr::generated
