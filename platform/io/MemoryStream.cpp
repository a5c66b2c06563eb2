/*
 * Lets stdio code write into memory: Finish closes the stream, which settles the buffer and its
 * size, and Release hands that buffer over.
 */
#include "platform/io/MemoryStream.h"

#include <cstdlib>
#include <new>
#include <utility>

namespace kalvero {

TMemoryStream::TMemoryStream() : FMemory(open_memstream(&FBuffer, &FSize)) {
    if (!FMemory) throw std::bad_alloc();
}

TMemoryStream::~TMemoryStream() {
    if (FMemory) std::fclose(FMemory);
    std::free(FBuffer);
}

std::span<const uint8_t> TMemoryStream::Finish() {
    // FMemory is nulled before the close, so the destructor cannot close it again after a failure.
    if (std::fclose(std::exchange(FMemory, nullptr)) != 0) throw std::bad_alloc();
    return {reinterpret_cast<const uint8_t*>(FBuffer), FSize};
}

uint8_t* TMemoryStream::Release() { return reinterpret_cast<uint8_t*>(std::exchange(FBuffer, nullptr)); }

}  // namespace kalvero
