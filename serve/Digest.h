// Hashes for the service, from Nettle: the SHA-256 that names an image by its
// inputs (the ETag and the cache key), and the HMAC-SHA256 that signs a URL.
//
// A signed request carries "sig", the HMAC-SHA256 of what it asks for made
// with the server's key, as 64 hexadecimal digits: for a GET, the request
// target without the signature (the path, "?" and the query up to "&sig=",
// or the path alone when sig is the only parameter); for a POST, that text, a
// line feed, and the body.
#pragma once

#include <string>
#include <string_view>

namespace kalvero::serve {

// The SHA-256 of Text, as lower-case hexadecimal digits.
std::string Sha256Hex(std::string_view Text);

// The HMAC-SHA256 of Message with Key, as lower-case hexadecimal digits.
std::string HmacSha256Hex(std::string_view Key, std::string_view Message);

// Whether Signature (hexadecimal, either case) is Message's HMAC-SHA256 with
// Key; compared in constant time.
bool SignatureMatches(std::string_view Key, std::string_view Message, std::string_view Signature);

// A request target split into what is signed and the signature: the text
// before "&sig=" (or "?sig="), which must be the last parameter, and its
// value; an empty signature when there is none.
struct TSignedTarget {
    std::string_view Signed;
    std::string_view Signature;
};
TSignedTarget SplitSignature(std::string_view Target);

}  // namespace kalvero::serve
