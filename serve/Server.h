// kalvero-serve's HTTP server (RESTinio on standalone Asio): the endpoints,
// their limits, the render threads, the cache and the way down on SIGTERM.
//
//   GET  /render.<format>?<options>   the image (png, jpg, gif, bmp, ...)
//   POST /render.<format>?<options>   the same on top of the .art body
//   GET  /fonts  /settings            JSON for clients and the page
//   GET  /healthz  /metrics           for probes and Prometheus
//   GET  /  (and the page's files)    the editor as a web page
//
// Threads: a few I/O threads read requests, answer what needs no drawing
// (errors, cache hits, 304s) and hand renders to the render pool, which
// answers from its own threads; a slow client costs an idle socket and a
// timer, never a thread. Every answer is one line of the access log on
// standard error.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "serve/Engine.h"

namespace kalvero::serve {

struct TServeOptions {
    std::string Bind = "127.0.0.1";
    uint16_t Port = 8080;  // 0: any free port (the log's first line names it)
    unsigned Threads = 1;  // render threads
    unsigned IoThreads = 1;
    size_t Queue = 64;                         // renders that may wait for a thread
    std::chrono::milliseconds Timeout{10000};  // from arrival to the image
    size_t CacheBytes = size_t(64) << 20;
    size_t MaxClients = 1024;                      // connections open at once; more wait to be accepted
    size_t MaxBody = size_t(64) << 10;             // a POST's document
    std::chrono::milliseconds ReadTimeout{10000};  // to read a request whole, and between requests
    TEngineLimits Limits;
    std::optional<std::string> SignatureKey;  // then render URLs must be signed
};

// Serves until SIGTERM or SIGINT, then stops accepting, finishes the requests
// in flight (for at most 10 seconds) and returns 0; 1 when the address cannot
// be bound, with the reason on standard error.
int RunServer(const TServeOptions& Options);

}  // namespace kalvero::serve
