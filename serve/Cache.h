// The cache of encoded images: least recently used first out, bounded by the
// bytes it holds. Keys are the images' digests (Digest.h), so a hit is the
// very image a render would give. Entries are shared, never copied: an answer
// being written keeps its image alive after the cache has let it go.
//
// The cache is split into shards by key, each with its own lock and an equal
// part of the budget, so that the I/O threads seldom wait for each other.
#pragma once

#include <cstddef>
#include <cstdint>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

namespace kalvero::serve {

struct TCachedImage {
    std::string Bytes;
    std::string MimeType;
    std::string ETag;
    // The text restinio writes: anything with data() and size().
    const char* data() const { return Bytes.data(); }
    size_t size() const { return Bytes.size(); }
};

class TImageCache {
public:
    // Holds at most Budget bytes of images (and their keys); 0 holds nothing.
    explicit TImageCache(size_t Budget, size_t Shards = 16);

    // The image of Key, now the most recently used; nullptr when absent.
    std::shared_ptr<const TCachedImage> Find(const std::string& Key);
    // Keeps Image under Key, letting the least recently used go to make room;
    // an image larger than a shard's budget is not kept.
    void Insert(const std::string& Key, std::shared_ptr<const TCachedImage> Image);

    size_t Bytes() const;  // what the entries take, keys included
    size_t Entries() const;

private:
    struct TShard {
        mutable std::mutex Lock;
        std::list<std::pair<std::string, std::shared_ptr<const TCachedImage>>> Order;  // most recent first
        std::unordered_map<std::string, decltype(Order)::iterator> Index;
        size_t Bytes = 0;
    };
    static size_t Cost(const std::string& Key, const TCachedImage& Image);
    TShard& ShardOf(const std::string& Key);

    std::vector<std::unique_ptr<TShard>> FShards;
    size_t FShardBudget;
};

}  // namespace kalvero::serve
