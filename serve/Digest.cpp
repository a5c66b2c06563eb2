/*
 * Turns SHA-256 and HMAC-SHA256 results into hexadecimal text and checks signatures given in that
 * form. For a signed request, SplitSignature parts the target from its signature, and
 * SignatureMatches decodes the digits, computes the HMAC of the message anew and compares the two
 * as bytes. No state lasts between calls, as each hash has its own context.
 */
#include "serve/Digest.h"

#include <nettle/hmac.h>
#include <nettle/memops.h>
#include <nettle/sha2.h>

#include <cstdint>

namespace kalvero::serve {

namespace {

std::string Hex(const uint8_t* Bytes, size_t Count) {
    static const char Digits[] = "0123456789abcdef";
    std::string Out;
    for (size_t I = 0; I < Count; ++I) {
        Out += Digits[Bytes[I] >> 4];
        Out += Digits[Bytes[I] & 15];
    }
    return Out;
}

int HexValue(char C) {
    if (C >= '0' && C <= '9') return C - '0';
    if (C >= 'a' && C <= 'f') return C - 'a' + 10;
    if (C >= 'A' && C <= 'F') return C - 'A' + 10;
    return -1;
}

void Hmac(std::string_view Key, std::string_view Message, uint8_t (&Digest)[SHA256_DIGEST_SIZE]) {
    hmac_sha256_ctx Context;
    hmac_sha256_set_key(&Context, Key.size(), reinterpret_cast<const uint8_t*>(Key.data()));
    hmac_sha256_update(&Context, Message.size(), reinterpret_cast<const uint8_t*>(Message.data()));
    hmac_sha256_digest(&Context, SHA256_DIGEST_SIZE, Digest);
}

}  // namespace

std::string Sha256Hex(std::string_view Text) {
    sha256_ctx Context;
    sha256_init(&Context);
    sha256_update(&Context, Text.size(), reinterpret_cast<const uint8_t*>(Text.data()));
    uint8_t Digest[SHA256_DIGEST_SIZE];
    sha256_digest(&Context, SHA256_DIGEST_SIZE, Digest);
    return Hex(Digest, sizeof Digest);
}

std::string HmacSha256Hex(std::string_view Key, std::string_view Message) {
    uint8_t Digest[SHA256_DIGEST_SIZE];
    Hmac(Key, Message, Digest);
    return Hex(Digest, sizeof Digest);
}

bool SignatureMatches(std::string_view Key, std::string_view Message, std::string_view Signature) {
    // Checking the length first keeps the index 2 * I + 1 below within the text.
    if (Signature.size() != 2 * SHA256_DIGEST_SIZE) return false;
    uint8_t Given[SHA256_DIGEST_SIZE];
    for (size_t I = 0; I < SHA256_DIGEST_SIZE; ++I) {
        const int High = HexValue(Signature[2 * I]), Low = HexValue(Signature[2 * I + 1]);
        if (High < 0 || Low < 0) return false;
        Given[I] = uint8_t(High * 16 + Low);
    }
    uint8_t Digest[SHA256_DIGEST_SIZE];
    Hmac(Key, Message, Digest);
    // Comparing decoded bytes makes the case of the digits irrelevant, and memeql_sec takes the
    // same time wherever they differ.
    return memeql_sec(Given, Digest, SHA256_DIGEST_SIZE) != 0;
}

TSignedTarget SplitSignature(std::string_view Target) {
    const size_t Query = Target.find('?');
    if (Query == std::string_view::npos) return {Target, {}};
    size_t At = Target.rfind("&sig=");
    // A match before the "?" belongs to the path, not to the query.
    if (At == std::string_view::npos || At < Query) {
        if (Target.substr(Query, 5) != "?sig=") return {Target, {}};
        At = Query;
    }
    // Both "&sig=" and "?sig=" are five characters long, so one offset serves:
    // "/a.png?text=x&sig=ab" splits into "/a.png?text=x" and "ab". Both parts are views into the
    // caller's text and must not outlive it.
    const std::string_view Signature = Target.substr(At + 5);
    if (Signature.find('&') != std::string_view::npos) return {Target, {}};  // not the last parameter
    return {Target.substr(0, At), Signature};
}

}  // namespace kalvero::serve
