// The parts of kalvero-serve that need no HTTP: the query parser, the
// signature's split and digest, the image cache's order and budget, the
// render pool's bound, and the plans' canonical texts (serve_check.py runs the
// server itself).
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>

#include "serve/Cache.h"
#include "serve/Digest.h"
#include "serve/Engine.h"
#include "serve/Query.h"
#include "serve/RenderPool.h"

using namespace kalvero::serve;

// Splitting on '&' and '=' comes before percent decoding, so "a%3Db%26c=d" stays one value,
// "a=b&c=d". Names are lower-cased while values keep their case, a name without '=' gets an empty
// value, and empty pieces between '&' vanish, though "=x" still yields a parameter with an empty
// name.
TEST(ServeQuery, DecodesNamesAndValues) {
    const struct {
        const char* Query;
        std::vector<TQueryParam> Params;
    } Cases[] = {
        {"text=Sale&size=60", {{"text", "Sale"}, {"size", "60"}}},
        {"text=Two+words%21&shadow", {{"text", "Two words!"}, {"shadow", ""}}},
        {"Stroke-Color=%23fff&&", {{"stroke-color", "#fff"}}},
        {"text=a%3Db%26c=d", {{"text", "a=b&c=d"}}},
        {"text=%C3%A9%0A2", {{"text", "\xC3\xA9\n2"}}},
        {"=x&&text=", {{"", "x"}, {"text", ""}}},
        {"", {}},
    };
    for (const auto& C : Cases) EXPECT_EQ(ParseQuery(C.Query), C.Params) << C.Query;
    // A percent sign without two hex digits after it throws, in a name as well as in a value.
    for (const char* Bad : {"text=%", "text=%4", "text=%zz", "te%g1xt=1"})
        EXPECT_THROW(ParseQuery(Bad), EQueryError) << Bad;
    // The encoder must escape '%' itself, or the decoder would take it for the start of an escape.
    EXPECT_EQ(PercentDecode(PercentEncode("a b/&=%\xC3\xA9~"), false), "a b/&=%\xC3\xA9~");
}

// The signature is cut off together with the '?' or '&' before it, so "/render.png?sig=ab12"
// leaves "/render.png". A sig anywhere but last stays part of the signed text and the signature
// comes back empty; of two, only the last is taken. The name has to match whole, which "xsig" does
// not.
TEST(ServeDigest, SignatureIsTheLastParameter) {
    const struct {
        const char* Target;
        const char* Signed;
        const char* Signature;
    } Cases[] = {
        {"/render.png?text=Hi&sig=ab12", "/render.png?text=Hi", "ab12"},
        {"/render.png?sig=ab12", "/render.png", "ab12"},
        {"/render.png?sig=ab12&text=Hi", "/render.png?sig=ab12&text=Hi", ""},
        {"/render.png?text=a&sig=1&sig=2", "/render.png?text=a&sig=1", "2"},
        {"/render.png?text=Hi", "/render.png?text=Hi", ""},
        {"/render.png", "/render.png", ""},
        {"/render.png?xsig=1", "/render.png?xsig=1", ""},
    };
    for (const auto& C : Cases) {
        const TSignedTarget T = SplitSignature(C.Target);
        EXPECT_EQ(T.Signed, C.Signed) << C.Target;
        EXPECT_EQ(T.Signature, C.Signature) << C.Target;
    }
}

TEST(ServeDigest, HmacMatchesTheStandardVectors) {
    // RFC 4231, test case 2.
    const std::string Expected = "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843";
    EXPECT_EQ(HmacSha256Hex("Jefe", "what do ya want for nothing?"), Expected);
    EXPECT_TRUE(SignatureMatches("Jefe", "what do ya want for nothing?", Expected));
    // Hex digits of either case must match.
    std::string Upper = Expected;
    for (char& C : Upper) C = char(std::toupper(C));
    EXPECT_TRUE(SignatureMatches("Jefe", "what do ya want for nothing?", Upper));
    EXPECT_FALSE(SignatureMatches("Jefe", "what do ya want for nothing!", Expected));
    EXPECT_FALSE(SignatureMatches("Jeff", "what do ya want for nothing?", Expected));
    // Without its first two digits the signature is one byte short.
    EXPECT_FALSE(SignatureMatches("Jefe", "what do ya want for nothing?", Expected.substr(2)));
    // This one has the full 64 characters, so a length check alone would let it by; "zz" is not
    // hex.
    EXPECT_FALSE(SignatureMatches("Jefe", "what do ya want for nothing?", "zz" + Expected.substr(2)));
    EXPECT_EQ(Sha256Hex("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

TEST(ServeCache, LetsTheLeastRecentlyUsedGo) {
    auto Image = [](size_t Bytes) {
        auto I = std::make_shared<TCachedImage>();
        I->Bytes.assign(Bytes, 'x');
        return I;
    };
    // One shard of room for three images of 1000 bytes and their bookkeeping.
    TImageCache Cache(3 * 1400, 1);
    // The budget is 4200 bytes. Four images take 4000 before bookkeeping, so the fourth pushes one
    // out only while an entry's bookkeeping is above 50 bytes, and three fit only while it is at
    // most 400.
    Cache.Insert("a", Image(1000));
    Cache.Insert("b", Image(1000));
    Cache.Insert("c", Image(1000));
    EXPECT_EQ(Cache.Entries(), 3u);
    ASSERT_NE(Cache.Find("a"), nullptr);  // a is now the most recent
    Cache.Insert("d", Image(1000));       // b goes
    EXPECT_EQ(Cache.Find("b"), nullptr);
    EXPECT_NE(Cache.Find("a"), nullptr);
    EXPECT_NE(Cache.Find("c"), nullptr);
    EXPECT_NE(Cache.Find("d"), nullptr);
    EXPECT_LE(Cache.Bytes(), 3u * 1400);

    // Held across the replacement below: Insert has to swap in the new image, not write over the
    // old one.
    const auto Kept = Cache.Find("a");
    Cache.Insert("big", Image(5000));  // larger than the budget: not kept, nothing lost
    EXPECT_EQ(Cache.Find("big"), nullptr);
    // Making room first would have emptied the shard for an image that can never fit, 5000 bytes
    // against 4200.
    EXPECT_EQ(Cache.Entries(), 3u);
    Cache.Insert("a", Image(10));  // replaced in place
    EXPECT_EQ(Cache.Find("a")->Bytes.size(), 10u);
    EXPECT_EQ(Kept->Bytes.size(), 1000u);  // an answer being written keeps its image

    TImageCache None(0);
    // With a budget of zero Insert is still allowed and simply keeps nothing.
    None.Insert("a", Image(1));
    EXPECT_EQ(None.Find("a"), nullptr);
}

TEST(ServeRenderPool, RefusesWhatFindsTheQueueFull) {
    // Lock guards Release and Started. All four variables are declared outside the pool's block
    // because the jobs hold references to them until the pool is destroyed.
    std::mutex Lock;
    std::condition_variable Changed;
    bool Release = false;
    int Started = 0;
    std::atomic<int> Done{0};
    {
        // Two jobs can run and one can wait, so the fourth submit is the first without a place.
        TRenderPool Pool(2, 1);
        auto Job = [&] {
            std::unique_lock<std::mutex> Hold(Lock);
            ++Started;
            Changed.notify_all();
            // Waiting gives up Lock, which lets the second job in. The queued job starts after the
            // notification has gone out and passes only because the predicate looks at Release
            // first.
            Changed.wait(Hold, [&] { return Release; });
            ++Done;
        };
        EXPECT_TRUE(Pool.TrySubmit(Job));
        EXPECT_TRUE(Pool.TrySubmit(Job));
        {
            // Both threads must be seen busy before the next submits, or the counts below would
            // depend on timing.
            std::unique_lock<std::mutex> Hold(Lock);
            Changed.wait(Hold, [&] { return Started == 2; });
        }
        EXPECT_TRUE(Pool.TrySubmit(Job));  // waits for a thread
        // The refusal has to come at once: this same thread sets Release later, so a blocking
        // submit would hang.
        EXPECT_FALSE(Pool.TrySubmit(Job));
        EXPECT_EQ(Pool.Queued(), 1u);
        EXPECT_EQ(Pool.Running(), 2u);
        {
            // Changing Release under Lock keeps a job from missing the notification between its
            // check and its sleep.
            const std::lock_guard<std::mutex> Hold(Lock);
            Release = true;
        }
        Changed.notify_all();
    }  // the pool finishes what it took
    // Two running jobs and the queued one; the refused job never runs.
    EXPECT_EQ(Done, 3);
}

TEST(ServePlan, CanonicalTextFollowsTheSettingsNotTheirSpelling) {
    const TEngineLimits Limits;
    auto Canonical = [&](const char* Query, const char* Extension = "png") {
        return PlanRender(Extension, ParseQuery(Query), nullptr, Limits).Canonical;
    };
    EXPECT_EQ(Canonical("text=Hi&size=40&bold=1"), Canonical("bold=yes&size=40&text=Hi"));
    EXPECT_EQ(Canonical("text=Hi&color=red"), Canonical("text=Hi&color=%23ff0000"));
    EXPECT_EQ(Canonical("text=Hi&shadow"), Canonical("text=Hi&shadow=1"));
    // The later of two parameters with the same name wins.
    EXPECT_EQ(Canonical("text=A&text=Hi"), Canonical("text=Hi"));
    EXPECT_NE(Canonical("text=Hi&size=40"), Canonical("text=Hi&size=41"));
    EXPECT_NE(Canonical("text=Hi&seed=1&noise=9"), Canonical("text=Hi&seed=2&noise=9"));
    EXPECT_NE(Canonical("text=Hi&width=300"), Canonical("text=Hi"));
    EXPECT_NE(Canonical("text=Hi", "png"), Canonical("text=Hi", "gif"));
    EXPECT_NE(Canonical("text=Hi&quality=90", "jpg"), Canonical("text=Hi", "jpg"));
    EXPECT_EQ(Canonical("text=Hi", "jpg"), Canonical("text=Hi", "jpeg"));
    // The text layout's settings: a fraction by its value, the smallest size
    // only with fitting.
    EXPECT_EQ(Canonical("text=Hi&line-spacing=1.5"), Canonical("text=Hi&line-spacing=1.50"));
    EXPECT_NE(Canonical("text=Hi&line-spacing=1.5"), Canonical("text=Hi"));
    EXPECT_EQ(Canonical("text=Hi&min-size=20"), Canonical("text=Hi"));
    EXPECT_NE(Canonical("text=Hi&fit&min-size=20&width=90&height=40"), Canonical("text=Hi&fit&width=90&height=40"));
    EXPECT_NE(Canonical("text=Hi&align=justify"), Canonical("text=Hi"));
    EXPECT_NE(Canonical("text=Hi&features=smcp"), Canonical("text=Hi"));

    // The query's size 40 overrides the document's 50, while the text comes from the document. The
    // canonical text shows no trace of which source a setting came from.
    const std::string Document = "[text]\r\nText=From the document\r\n[font]\r\nSize=50\r\n";
    EXPECT_EQ(PlanRender("png", ParseQuery("size=40"), &Document, Limits).Canonical,
              Canonical("text=From+the+document&size=40"));
}
