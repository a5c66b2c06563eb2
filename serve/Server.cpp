/*
 * Serves the render endpoints, the web page and the probe addresses over HTTP. An I/O thread takes
 * a request through Handle and Route, and either answers it there or lets Render queue a job for
 * the pool, whose thread answers it from RunRender. A watcher thread sends 503 for jobs that
 * outlast the timeout, and an atomic flag in each job decides which thread may answer. A count of
 * requests in flight rises in Handle and falls when the response has been written or could not be
 * made. RunServer binds the port, runs the I/O threads, and on a signal polls that count before it
 * ends the process.
 */
#include "serve/Server.h"

#include <restinio/all.hpp>

#include <atomic>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <ctime>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "serve/Cache.h"
#include "serve/Digest.h"
#include "serve/Json.h"
#include "serve/Metrics.h"
#include "serve/Query.h"
#include "serve/RenderPool.h"
#include "serve/WebFiles.h"

namespace kalvero::serve {

namespace {

using TClock = std::chrono::steady_clock;

// Open connections, as restinio reports them.
class TConnectionCount {
public:
    // Causes other than accepted and closed leave the count alone. Relaxed order is enough because
    // the number is only shown as a gauge and no other data depends on it.
    void state_changed(const restinio::connection_state::notice_t& Notice) noexcept {
        const auto Cause = Notice.cause();
        if (std::holds_alternative<restinio::connection_state::accepted_t>(Cause))
            FOpen.fetch_add(1, std::memory_order_relaxed);
        else if (std::holds_alternative<restinio::connection_state::closed_t>(Cause))
            FOpen.fetch_sub(1, std::memory_order_relaxed);
    }
    size_t Open() const { return FOpen.load(std::memory_order_relaxed); }

private:
    std::atomic<size_t> FOpen{0};
};

// The limiter flag is what gives max_parallel_connections in RunServer its effect, and the
// listener type must match the object passed to connection_state_listener there.
struct TTraits : public restinio::default_traits_t {
    static constexpr bool use_connection_count_limiter = true;
    using connection_state_listener_t = TConnectionCount;
};

using TRequest = restinio::request_handle_t;

// Statuses can also come from ERequestError, so one not listed here still goes out with its own
// number and the phrase "Unknown".
const char* ReasonOf(int Status) {
    switch (Status) {
        case 200: return "OK";
        case 304: return "Not Modified";
        case 400: return "Bad Request";
        case 403: return "Forbidden";
        case 404: return "Not Found";
        case 405: return "Method Not Allowed";
        case 413: return "Payload Too Large";
        case 429: return "Too Many Requests";
        case 500: return "Internal Server Error";
        case 503: return "Service Unavailable";
        default: return "Unknown";
    }
}

// 31,536,000 s is 365 days. It suits images because their key is derived from the request itself;
// the page's files are sent with no-cache instead.
constexpr const char* ImmutableCaching = "public, max-age=31536000, immutable";

// What the access log tells of an answer besides its status and size.
struct TLogNote {
    // Any negative value makes Log print "-" in this column.
    double RenderMs = -1;     // no render
    const char* Cache = "-";  // "hit", "miss" or "-"
};

// A render handed to the pool: the request and what answering it needs. It is
// answered once, by whoever comes first: the render thread with the image or
// an error, or the deadline watcher with 503.
struct TPending {
    // Belongs to whoever turns Answered from false to true; that thread moves it out, so nobody
    // else may read it afterwards.
    TRequest Request;
    std::shared_ptr<const TRenderPlan> Plan;
    std::string Key;
    std::string ETag;
    std::string MimeType;
    TClock::time_point Arrival;
    // Arrival plus the timeout, so time spent in the queue counts as well as the drawing.
    TClock::time_point Deadline;
    // Claimed with exchange(true), which returns false to exactly one caller. A plain load
    // followed by a store would let the render thread and the watcher both answer.
    std::atomic<bool> Answered{false};
};

class TServer {
public:
    explicit TServer(const TServeOptions& Options)
        : FOptions(Options), FCache(Options.CacheBytes), FPool(Options.Threads, Options.Queue),
          FConnections(std::make_shared<TConnectionCount>()), FTextures(TextureNames(Options.Limits.TexturesDir)),
          FWatcher([this] { WatchDeadlines(); }) {}

    // The flag is set under the lock so that the watcher cannot test it, miss the change and then
    // sleep through the notification. The join must come before the members the watcher uses are
    // destroyed. A normal stop ends in std::_Exit and does not come through here; a failed bind
    // does.
    ~TServer() {
        {
            const std::lock_guard<std::mutex> Hold(FDeadlineLock);
            FStopWatching = true;
        }
        FDeadlineChanged.notify_all();
        FWatcher.join();
    }

    std::shared_ptr<TConnectionCount> Connections() const { return FConnections; }
    size_t InFlight() const { return FInFlight.load(); }
    void StartDraining() { FDraining.store(true); }

    // The count goes up before anything can answer, so that the matching decrement always has
    // something to take away. The request is reported as accepted even when its answer will come
    // later from a render or watcher thread.
    restinio::request_handling_status_t Handle(TRequest Request) noexcept {
        FInFlight.fetch_add(1);
        try {
            Route(Request);
        } catch (const std::exception& E) {
            AnswerFailure(Request, E.what());
        }
        return restinio::request_accepted();
    }

private:
    // The order of the tests matters: renders come first because they alone take POST, and the
    // probe addresses come before the signature test so that they work on a signing server too.
    void Route(const TRequest& Request) {
        const auto& Header = Request->header();
        const std::string Path(Header.path());
        const bool Get = Header.method() == restinio::http_method_get();
        const bool Post = Header.method() == restinio::http_method_post();
        if (Path.starts_with("/render.")) {
            if (!Get && !Post) return MethodNotAllowed(Request, "GET, POST");
            // "/render." is 8 characters long, so "/render.png" passes on "png".
            return Render(Request, Path.substr(8), Post);
        }
        if (!Get) return MethodNotAllowed(Request, "GET");
        if (Path == "/healthz") return Answer(Request, 200, "text/plain; charset=utf-8", "ok\n");
        if (Path == "/metrics") {
            // The gauges are read one after another while other threads work, so they need not
            // describe the same instant.
            TGauges Now;
            Now.Queued = FPool.Queued();
            Now.Rendering = FPool.Running();
            Now.CacheBytes = FCache.Bytes();
            Now.CacheEntries = FCache.Entries();
            Now.Connections = FConnections->Open();
            return Answer(Request, 200, "text/plain; version=0.0.4; charset=utf-8", FMetrics.Text(Now));
        }
        // A server that signs its images has no page: the page cannot sign.
        if (FOptions.SignatureKey)
            return Answer(Request, 403, "text/plain; charset=utf-8", "this server answers signed render URLs only\n");
        if (Path == "/fonts") {
            std::string Json = "[";
            // The opening bracket makes the size 1, so a comma is put before every family but the
            // first; with no families the result is "[]".
            for (const std::string& F : FontFamilies()) Json += (Json.size() > 1 ? "," : "") + JsonQuote(F);
            return Answer(Request, 200, "application/json", Json + "]\n");
        }
        if (Path == "/settings") return Answer(Request, 200, "application/json", SettingsJson(FTextures));
        // The file names stay the same when their contents change with a new build, so no-cache
        // makes a browser ask again before it reuses a stored copy.
        if (const TWebFile* File = FindWebFile(Path))
            return Answer(Request, 200, std::string(File->Type), std::string(File->Bytes),
                          {{"Cache-Control", "no-cache"}});
        Answer(Request, 404, "text/plain; charset=utf-8", "no such page: " + Path + "\n");
    }

    // 500 for what went wrong in the server itself (memory, mostly).
    void AnswerFailure(const TRequest& Request, const char* Why) noexcept {
        Answer(Request, 500, "text/plain; charset=utf-8", std::string(Why) + "\n");
    }

    void MethodNotAllowed(const TRequest& Request, const char* Allowed) {
        Answer(Request, 405, "text/plain; charset=utf-8", "this address takes " + std::string(Allowed) + "\n",
               {{"Allow", Allowed}});
    }

    // Everything up to TrySubmit runs on the I/O thread, ordered so that a request is refused or
    // answered from the cache before it can take a place in the render queue.
    void Render(const TRequest& Request, const std::string& Extension, bool Post) {
        const std::string_view Target = Request->header().request_target();
        const std::string& Body = Request->body();
        if (Post && Body.size() > FOptions.MaxBody)
            return Answer(Request, 413, "text/plain; charset=utf-8",
                          "the document is " + std::to_string(Body.size()) + " bytes, over this server's limit of " +
                              std::to_string(FOptions.MaxBody) + "\n");
        const TSignedTarget Signed = SplitSignature(Target);
        if (FOptions.SignatureKey) {
            // The signature covers the target as it was sent, before any parsing. For a POST the
            // message is the signed part, a newline and the body, so a signature made for one
            // document does not fit another.
            std::string Message(Signed.Signed);
            if (Post) Message += "\n" + Body;
            if (!SignatureMatches(*FOptions.SignatureKey, Message, Signed.Signature))
                return Answer(Request, 403, "text/plain; charset=utf-8",
                              Signed.Signature.empty() ? "this server answers signed render URLs only (sig=...)\n"
                                                       : "the signature does not match\n");
        }
        std::vector<TQueryParam> Query;
        try {
            Query = ParseQuery(Request->header().query());
        } catch (const EQueryError& E) {
            return Answer(Request, 400, "text/plain; charset=utf-8", std::string(E.what()) + "\n");
        }
        // Dropped whether or not a key is set, so the signature never reaches PlanRender and the
        // signed and unsigned forms of a request share one cache key.
        std::erase_if(Query, [](const TQueryParam& P) { return P.Name == "sig"; });

        TPlanned Planned;
        try {
            // A null body tells a GET from a POST whose document is empty.
            Planned = PlanRender(Extension, Query, Post ? &Body : nullptr, FOptions.Limits);
        } catch (const ERequestError& E) {
            return Answer(Request, E.Status(), "text/plain; charset=utf-8", std::string(E.what()) + "\n");
        }
        // 32 hex digits keep 128 bits of the hash. The key comes from the canonical request, not
        // from the image, so the ETag is known before anything is drawn.
        std::string Key = Sha256Hex(Planned.Canonical).substr(0, 32);
        std::string ETag = "\"" + Key + "\"";
        const std::vector<std::pair<std::string, std::string>> Caching = {{"ETag", ETag},
                                                                          {"Cache-Control", ImmutableCaching}};
        // Searching for the quoted tag inside the header also finds it in a list of tags or behind
        // a W/ prefix. A match gives 304 even when the image is no longer cached, and counts as
        // neither a hit nor a miss.
        if (const auto Match = Request->header().opt_value_of(restinio::http_field::if_none_match);
            Match && (Match->find(ETag) != std::string_view::npos || *Match == "*"))
            return Answer(Request, 304, {}, {}, Caching);
        if (auto Image = FCache.Find(Key)) {
            FMetrics.CountCacheHit();
            return AnswerImage(Request, 200, std::move(Image), {-1, "hit"});
        }
        // Counted before the size check and the queue, so a request refused by either is still a
        // miss in the metrics.
        FMetrics.CountCacheMiss();
        try {
            CheckImageSize(*Planned.Plan, FOptions.Limits);
        } catch (const ERequestError& E) {
            return Answer(Request, E.Status(), "text/plain; charset=utf-8", std::string(E.what()) + "\n");
        }

        // Not make_shared: the watcher's weak pointer lives for the whole
        // timeout, and with make_shared it would keep the job's own block (a
        // few hundred bytes, 10,000 of them a second) along with its count.
        std::shared_ptr<TPending> Job(std::make_unique<TPending>());
        Job->Request = Request;
        Job->Plan = std::move(Planned.Plan);
        Job->Key = std::move(Key);
        Job->ETag = std::move(ETag);
        Job->MimeType = std::move(Planned.MimeType);
        Job->Arrival = TClock::now();
        Job->Deadline = Job->Arrival + FOptions.Timeout;
        {
            // Every job has the same timeout, so deadlines come in the order
            // of arrival and the watcher's list stays sorted.
            const std::lock_guard<std::mutex> Hold(FDeadlineLock);
            // A watcher facing an empty list sleeps without a time limit and has to be woken.
            // Otherwise it already sleeps until the front deadline, which an entry added at the
            // back does not change: with a 10 s timeout, jobs arriving at 0 s and 3 s are due at
            // 10 s and 13 s.
            const bool WasEmpty = FDeadlines.empty();
            FDeadlines.emplace_back(Job->Deadline, Job);
            if (WasEmpty) FDeadlineChanged.notify_all();
        }
        // The closure's copy of Job keeps it alive in the queue and during the render, since the
        // deadline list holds only a weak pointer.
        if (!FPool.TrySubmit([this, Job] {
                try {
                    RunRender(*Job);
                } catch (const std::exception& E) {
                    if (!Job->Answered.exchange(true)) AnswerFailure(Job->Request, E.what());
                }
            })) {
            // The refused job is still in the deadline list, so it is marked as answered in case
            // the watcher reaches it while it exists. The 429 goes out through the caller's own
            // handle.
            Job->Answered.store(true);
            Job->Request.reset();
            const unsigned Seconds = 1;
            Answer(Request, 429, "text/plain; charset=utf-8", "the render queue is full; try again shortly\n",
                   {{"Retry-After", std::to_string(Seconds)}});
        }
    }

    void RunRender(TPending& Job) {
        if (Job.Answered.load()) return;  // past its deadline while it waited
        // A job that gets its thread too late is not drawn at all. The watcher may notice the same
        // deadline at the same moment, and the exchange in AnswerTimedOut settles which of them
        // answers.
        if (TClock::now() >= Job.Deadline) return AnswerTimedOut(Job);
        const auto Start = TClock::now();
        int Status = 200;
        std::string Error;
        // Stays null when the render fails, and that is how the code below tells an image from an
        // error.
        std::shared_ptr<TCachedImage> Image;
        try {
            TRendered Rendered = RenderPlan(*Job.Plan, FOptions.Limits);
            Image = std::make_shared<TCachedImage>();
            Image->Bytes = std::move(Rendered.Bytes);
            Image->MimeType = Job.MimeType;
            Image->ETag = Job.ETag;
        } catch (const ERequestError& E) {
            Status = E.Status();
            Error = E.what();
        } catch (const std::bad_alloc&) {
            // std::bad_alloc is itself a std::exception, so this handler has to stand before the
            // general one, or lack of memory would give 500 instead of 503.
            Status = 503;
            Error = "out of memory";
        } catch (const std::exception& E) {
            Status = 500;
            Error = E.what();
        }
        const double Seconds = std::chrono::duration<double>(TClock::now() - Start).count();
        // Failed renders are counted too, with the time they took.
        FMetrics.CountRender(Seconds);
        // Kept even when the deadline passed: the next request for it is
        // answered at once.
        if (Image) FCache.Insert(Job.Key, Image);
        // With a 10 s limit and a 12 s render, the watcher has sent 503 at 10 s; the image enters
        // the cache at 12 s, the exchange returns true and nothing more is sent.
        if (Job.Answered.exchange(true)) return;
        TRequest Request = std::move(Job.Request);
        if (Image) return AnswerImage(Request, 200, std::move(Image), {Seconds * 1000, "miss"});
        Answer(Request, Status, "text/plain; charset=utf-8", Error + "\n", {}, {Seconds * 1000, "miss"});
    }

    // Called by the watcher and by RunRender, and does nothing if the job has been answered
    // already.
    void AnswerTimedOut(TPending& Job) {
        if (Job.Answered.exchange(true)) return;
        TRequest Request = std::move(Job.Request);
        // The limit is cut to five characters: 10000 ms becomes "10.000000" and then "10.00", and
        // 1500 ms becomes "1.500".
        Answer(Request, 503, "text/plain; charset=utf-8",
               "the render took longer than this server's limit of " +
                   std::to_string(FOptions.Timeout.count() / 1000.0).substr(0, 5) + " s\n",
               {{"Retry-After", "1"}}, {-1, "miss"});
    }

    // Answers 503 for each job whose deadline has passed unanswered.
    void WatchDeadlines() {
        // The lock is held except while waiting or answering. Each wait is followed by another
        // pass through the loop, so spurious wake-ups, new jobs and the stop flag are all handled
        // by the same tests.
        std::unique_lock<std::mutex> Hold(FDeadlineLock);
        while (!FStopWatching) {
            if (FDeadlines.empty()) {
                FDeadlineChanged.wait(Hold);
                continue;
            }
            // Copied rather than referenced, because the wait releases the lock while other
            // threads add to the list, and the entry is popped before the pointer is used.
            const auto [Deadline, Weak] = FDeadlines.front();
            if (TClock::now() < Deadline) {
                FDeadlineChanged.wait_until(Hold, Deadline);
                continue;
            }
            FDeadlines.pop_front();
            // An entry stays listed until its deadline even if its job finished long before; the
            // weak pointer is then empty and the entry is simply dropped.
            if (auto Job = Weak.lock()) {
                // Released while answering so that I/O threads can go on adding jobs, and taken
                // again before the loop reads the flag and the list.
                Hold.unlock();
                try {
                    AnswerTimedOut(*Job);
                } catch (const std::exception& E) {
                    if (!Job->Answered.exchange(true)) AnswerFailure(Job->Request, E.what());
                }
                Hold.lock();
            }
        }
    }

    // Each request is answered once, by one of the two below; an answer that
    // cannot even be made (no memory for it) leaves the request unanswered,
    // and no longer in flight.
    void AnswerImage(const TRequest& Request, int Status, std::shared_ptr<const TCachedImage> Image,
                     TLogNote Note) noexcept try {
        auto Response = Request->create_response(
            restinio::http_status_line_t(restinio::http_status_code_t(uint16_t(Status)), ReasonOf(Status)));
        Response.append_header(restinio::http_field::content_type, Image->MimeType);
        Response.append_header(restinio::http_field::etag, Image->ETag);
        Response.append_header(restinio::http_field::cache_control, ImmutableCaching);
        // While draining, clients are told to close, so that kept-alive connections bring no
        // further requests.
        if (FDraining.load()) Response.connection_close();
        // Read before the pointer is moved into the response on the next line.
        const size_t Bytes = Image->Bytes.size();
        // The shared pointer itself becomes the body, so the bytes are not copied and live until
        // they are written, even if the cache lets go of the image meanwhile.
        Response.set_body(std::move(Image));
        Finish(Request, Status, Bytes, Note, std::move(Response));
    } catch (...) {
        // Stands in for the decrement in Finish's callback; without it a shutdown would wait its
        // full time for this request.
        FInFlight.fetch_sub(1);
    }

    void Answer(const TRequest& Request, int Status, const std::string& Type, std::string Body,
                const std::vector<std::pair<std::string, std::string>>& Headers = {}, TLogNote Note = {}) noexcept try {
        auto Response = Request->create_response(
            restinio::http_status_line_t(restinio::http_status_code_t(uint16_t(Status)), ReasonOf(Status)));
        // The 304 passes an empty type because it has no body to describe.
        if (!Type.empty()) Response.append_header(restinio::http_field::content_type, Type);
        for (const auto& [Name, Value] : Headers) Response.append_header(Name, Value);
        if (FDraining.load()) Response.connection_close();
        const size_t Bytes = Body.size();
        Response.set_body(std::move(Body));
        Finish(Request, Status, Bytes, Note, std::move(Response));
    } catch (...) {
        FInFlight.fetch_sub(1);
    }

    template <typename TResponse>
    void Finish(const TRequest& Request, int Status, size_t Bytes, TLogNote Note, TResponse Response) {
        // Counted and logged before the write starts, so the size is that of the body handed over,
        // not of what the client received.
        FMetrics.CountAnswer(Status, Bytes);
        Log(Request, Status, Bytes, Note);
        // Runs when the write ends, whether it worked or not, so a client that has gone away does
        // not hold up the shutdown. The count thus covers sending the answer as well as making it.
        Response.done([this](const asio::error_code&) { FInFlight.fetch_sub(1); });
    }

    // One line of the access log: time, client, request, status, bytes,
    // render milliseconds, cache.
    void Log(const TRequest& Request, int Status, size_t Bytes, TLogNote Note) {
        const auto Now = std::chrono::system_clock::now();
        const std::time_t Seconds = std::chrono::system_clock::to_time_t(Now);
        const auto Since = std::chrono::duration_cast<std::chrono::milliseconds>(Now.time_since_epoch());
        const int Millis = int(Since.count() % 1000);
        std::tm Utc{};
        // gmtime_r fills a local struct; plain gmtime shares one buffer, and several threads log
        // at once.
        gmtime_r(&Seconds, &Utc);
        char Time[64];
        std::snprintf(Time, sizeof Time, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", Utc.tm_year + 1900, Utc.tm_mon + 1,
                      Utc.tm_mday, Utc.tm_hour, Utc.tm_min, Utc.tm_sec, Millis);
        // The target as sent, cut to a readable length, without control bytes.
        const std::string_view Target = Request->header().request_target();
        std::string Shown;
        // Replacing control bytes keeps a target from breaking the log line. Without the cast,
        // bytes from 0x80 up would be negative where char is signed, and would turn into '?' as
        // well.
        for (const char C : Target.substr(0, 200)) Shown += static_cast<unsigned char>(C) < 0x20 || C == 0x7F ? '?' : C;
        if (Target.size() > 200) Shown += "...";
        char Render[24] = "-";
        if (Note.RenderMs >= 0) std::snprintf(Render, sizeof Render, "%.1fms", Note.RenderMs);
        const std::string Line = std::string(Time) + " " + Request->remote_endpoint().address().to_string() + " " +
                                 std::string(Request->header().method().c_str()) + " " + Shown + " " +
                                 std::to_string(Status) + " " + std::to_string(Bytes) + " " + Render + " " +
                                 Note.Cache + "\n";
        // The line is built whole and written in one call, so that lines from different threads do
        // not mix.
        std::fwrite(Line.data(), 1, Line.size(), stderr);
    }

    // A reference, so the options must outlive the server.
    const TServeOptions& FOptions;
    TMetrics FMetrics;
    TImageCache FCache;
    TRenderPool FPool;
    std::shared_ptr<TConnectionCount> FConnections;
    // Listed once at construction; /settings shows this same list for as long as the server runs.
    std::vector<std::string> FTextures;
    std::atomic<size_t> FInFlight{0};
    std::atomic<bool> FDraining{false};

    // Guards FDeadlines and FStopWatching.
    std::mutex FDeadlineLock;
    std::condition_variable FDeadlineChanged;
    // Weak pointers, so that a finished job does not keep its request and plan in memory until its
    // deadline.
    std::deque<std::pair<TClock::time_point, std::weak_ptr<TPending>>> FDeadlines;
    bool FStopWatching = false;
    std::thread FWatcher;  // last: it starts once everything else is there
};

}  // namespace

int RunServer(const TServeOptions& Options) {
    // Done before the port is opened, so no request can arrive in the meantime.
    WarmUp();
    // Declared before Io and Http, and so destroyed after them, because the request handler refers
    // to it.
    auto Server = std::make_unique<TServer>(Options);
    asio::io_context Io;
    std::atomic<uint16_t> BoundPort{0};
    // Requests larger than these are cut off by the parser (the connection is
    // closed): a URL long enough for the longest text percent-encoded, headers
    // a browser sends, and a body of a few times the document limit (one
    // somewhat over it is answered 413, with the reason).
    const size_t MaxUrl = std::max<size_t>(16 << 10, Options.Limits.MaxText * 12 + (4 << 10));
    // With the default MaxBody of 64 KiB the parser takes bodies up to 320 KiB, so one of 100 KiB
    // reaches Render and gets its 413.
    auto Limits = restinio::incoming_http_msg_limits_t{}
                      .max_url_size(MaxUrl)
                      .max_field_name_size(1024)
                      .max_field_value_size(8 << 10)
                      .max_field_count(100)
                      .max_body_size(Options.MaxBody * 4 + (64 << 10));
    // RESTinio's own handling timeout is 5 s longer than the render timeout, which gives the
    // watcher time to send its 503 before the connection is dropped.
    restinio::http_server_t<TTraits> Http{
        restinio::external_io_context(Io),
        restinio::server_settings_t<TTraits>{}
            .address(Options.Bind)
            .port(Options.Port)
            .max_parallel_connections(Options.MaxClients)
            .incoming_http_msg_limits(Limits)
            .read_next_http_message_timelimit(Options.ReadTimeout)
            .write_http_response_timelimit(Options.ReadTimeout)
            .handle_request_timeout(Options.Timeout + std::chrono::seconds(5))
            .connection_state_listener(Server->Connections())
            .acceptor_post_bind_hook(
                [&BoundPort](asio::ip::tcp::acceptor& Acceptor) { BoundPort = Acceptor.local_endpoint().port(); })
            .request_handler([&Server](TRequest Request) { return Server->Handle(std::move(Request)); })};
    try {
        // Binds on this thread before any thread runs Io, so a failure is caught here and becomes
        // the return value 1.
        Http.open_sync();
    } catch (const std::exception& E) {
        std::fprintf(stderr, "kalvero-serve: cannot listen on %s port %u: %s\n", Options.Bind.c_str(),
                     unsigned(Options.Port), E.what());
        return 1;
    }
    const bool Six = Options.Bind.find(':') != std::string::npos;
    std::fprintf(stderr, "kalvero-serve: listening on http://%s%s%s:%u/ (%u render threads)\n", Six ? "[" : "",
                 Options.Bind.c_str(), Six ? "]" : "", unsigned(BoundPort.load()), Options.Threads);

    // SIGTERM and SIGINT: no new connections; the requests in flight finish,
    // for at most 10 s in all, and then everything stops.
    asio::signal_set Signals(Io, SIGTERM, SIGINT);
    asio::steady_timer Poll(Io);
    TClock::time_point GiveUp;
    // Checks every 10 ms by setting the timer again from its own callback. Io.stop() makes run()
    // return in all the I/O threads, which lets RunServer go on to the joins.
    std::function<void()> WaitForInFlight = [&] {
        if (Server->InFlight() == 0 || TClock::now() >= GiveUp) {
            Io.stop();
            return;
        }
        Poll.expires_after(std::chrono::milliseconds(10));
        Poll.async_wait([&](const asio::error_code&) { WaitForInFlight(); });
    };
    // An error means that the wait was cancelled. The wait is not started again, so a second
    // signal during the drain changes nothing.
    Signals.async_wait([&](const asio::error_code& Error, int Signal) {
        if (Error) return;
        std::fprintf(stderr, "kalvero-serve: %s: finishing the requests in flight\n",
                     Signal == SIGTERM ? "SIGTERM" : "SIGINT");
        // Set before closing begins, so that answers made from here on carry the close header.
        Server->StartDraining();
        // Must be set before WaitForInFlight is first posted, since that compares against it.
        // Stopping at 9.5 s leaves half a second of the 10 s for the remaining steps.
        GiveUp = TClock::now() + std::chrono::milliseconds(9500);
        // Success and failure of the close lead to the same wait, so the process ends either way.
        Http.close_async([&] { asio::post(Io, WaitForInFlight); },
                         [&](std::exception_ptr) { asio::post(Io, WaitForInFlight); });
    });

    std::vector<std::thread> IoThreads;
    // Starts at 1 because this thread is an I/O thread too: a setting of 4 creates three more, and
    // 0 is treated as 1.
    for (unsigned I = 1; I < std::max(1u, Options.IoThreads); ++I) IoThreads.emplace_back([&Io] { Io.run(); });
    Io.run();
    for (std::thread& T : IoThreads) T.join();
    std::fprintf(stderr, "kalvero-serve: stopped\n");
    // The render threads may still hold a render that the 10 s cut short;
    // nothing waits for it.
    std::fflush(stderr);
    // Ends the process here with status 0 instead of returning. It runs no destructors and need
    // not flush stdio, hence the fflush just before.
    std::_Exit(0);
}

}  // namespace kalvero::serve
