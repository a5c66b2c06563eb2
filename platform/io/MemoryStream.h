// A stdio stream that writes into memory (open_memstream), for the image
// writers that take a FILE*: the service, a batch's in-memory images and the
// library encode through it. The stream and its buffer are freed with the
// object unless the buffer is released.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <span>

namespace kalvero {

class TMemoryStream {
public:
    // Raises std::bad_alloc when the stream cannot be made.
    TMemoryStream();
    ~TMemoryStream();
    TMemoryStream(const TMemoryStream&) = delete;
    TMemoryStream& operator=(const TMemoryStream&) = delete;

    // The stream to write to, until Finish.
    std::FILE* Stream() const { return FMemory; }
    // Closes the stream and gives what was written, held by this object;
    // raises std::bad_alloc when the close fails (the bytes then are lost).
    std::span<const uint8_t> Finish();
    // After Finish: the buffer, malloc'd, now the caller's to free.
    uint8_t* Release();

private:
    std::FILE* FMemory = nullptr;
    char* FBuffer = nullptr;  // open_memstream writes these two while the stream is open
    size_t FSize = 0;
};

}  // namespace kalvero
