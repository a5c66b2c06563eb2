/*
 * Keeps in each shard a list in order of use, which owns keys and images, and a hash index from
 * key to list node. Find and Insert choose the shard by the key's hash and hold its lock while
 * they work, so that list, index and byte count change together. Cost must give the same figure
 * when an entry enters and when it leaves, or the count would drift.
 */
#include "serve/Cache.h"

#include <functional>

namespace kalvero::serve {

TImageCache::TImageCache(size_t Budget, size_t Shards) : FShardBudget(Budget / (Shards ? Shards : 1)) {
    for (size_t I = 0; I < (Shards ? Shards : 1); ++I) FShards.push_back(std::make_unique<TShard>());
}

size_t TImageCache::Cost(const std::string& Key, const TCachedImage& Image) {
    // The bytes themselves and what holding them costs besides: the key
    // twice (list and index), the strings, the nodes.
    return Image.Bytes.size() + Image.MimeType.size() + Image.ETag.size() + 2 * Key.size() + 256;
}

TImageCache::TShard& TImageCache::ShardOf(const std::string& Key) {
    return *FShards[std::hash<std::string>()(Key) % FShards.size()];
}

std::shared_ptr<const TCachedImage> TImageCache::Find(const std::string& Key) {
    TShard& S = ShardOf(Key);
    const std::lock_guard<std::mutex> Hold(S.Lock);
    const auto Found = S.Index.find(Key);
    if (Found == S.Index.end()) return nullptr;
    // Splicing moves the node without invalidating its iterator, so the index needs no update.
    S.Order.splice(S.Order.begin(), S.Order, Found->second);
    return Found->second->second;
}

void TImageCache::Insert(const std::string& Key, std::shared_ptr<const TCachedImage> Image) {
    const size_t Size = Cost(Key, *Image);
    if (Size > FShardBudget) return;
    TShard& S = ShardOf(Key);
    const std::lock_guard<std::mutex> Hold(S.Lock);
    if (const auto Found = S.Index.find(Key); Found != S.Index.end()) {
        S.Bytes -= Cost(Key, *Found->second->second);
        S.Order.erase(Found->second);
        S.Index.erase(Found);
    }
    // This ends with room for the image: an empty shard counts 0 bytes, and Size is within the
    // budget.
    while (!S.Order.empty() && S.Bytes + Size > FShardBudget) {
        auto& Last = S.Order.back();
        S.Bytes -= Cost(Last.first, *Last.second);
        // Last refers into the node, so its key must leave the index before the node is popped.
        S.Index.erase(Last.first);
        S.Order.pop_back();
    }
    S.Order.emplace_front(Key, std::move(Image));
    S.Index.emplace(Key, S.Order.begin());
    S.Bytes += Size;
}

size_t TImageCache::Bytes() const {
    size_t Total = 0;
    for (const auto& S : FShards) {
        const std::lock_guard<std::mutex> Hold(S->Lock);
        Total += S->Bytes;
    }
    return Total;
}

size_t TImageCache::Entries() const {
    size_t Total = 0;
    for (const auto& S : FShards) {
        const std::lock_guard<std::mutex> Hold(S->Lock);
        Total += S->Order.size();
    }
    return Total;
}

}  // namespace kalvero::serve
