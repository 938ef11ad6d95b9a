// The shell's native work for bridge messages against the bare echo's.
//
// A page that emits a 1 MB object to itself costs the shell: parsing the request (the
// payload is checked and kept as text), writing the payload into the delivery script
// (and the origin guard around it);
// a 1 MB object answer would cost the answer script. The bare echo only wraps the
// text it received in a call. Requests with arrays of more and more objects show how
// parsing scales; a small request and its answer show the fixed cost per call. The
// page-side and engine costs are in bench-bridge.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>

#include "bridge/event_scripts.hpp"
#include "bridge/origin.hpp"
#include "bridge/request.hpp"
#include "bridge/responder.hpp"
#include "support/json.hpp"

namespace {

using kestav::json::Value;

// Small records with quotes and backslashes, like the page benchmark's, about 1 MiB of JSON.
Value bigPayload() {
  Value items = Value::array();
  std::size_t length = 12;
  for (std::int64_t i = 0; length < 1024 * 1024; ++i) {
    Value item = {{"id", i},
                  {"name", "item " + std::to_string(i)},
                  {"note", "it's a \"quoted\" \\ path"},
                  {"tags", {"a", "b"}},
                  {"price", static_cast<double>(i) * 1.5},
                  {"on", i % 2 == 0}};
    length += kestav::json::dump(item).size() + 1;
    items.push_back(std::move(item));
  }
  return {{"items", std::move(items)}};
}

const Value& payload() {
  static const Value value = bigPayload();
  return value;
}

// The request text the page posts for Event / emit with that payload.
const std::string& emitRequest() {
  static const std::string text =
      kestav::json::dump(Value{{"cmd", "host"},
                               {"__hostModule", "Event"},
                               {"message", {{"cmd", "emit"}, {"event", "bench-echo"}, {"payload", payload()}}},
                               {"callback", 1234567},
                               {"error", 7654321}});
  return text;
}

void parseEmitRequest(benchmark::State& state) {
  for (auto _ : state) {
    auto request = kestav::bridge::parseRequest(emitRequest());
    benchmark::DoNotOptimize(request);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * emitRequest().size()));
}
BENCHMARK(parseEmitRequest)->Unit(benchmark::kMillisecond);

// A request that holds one array of N tiny objects (outside the payload, which stays
// text): building its tree should take time growing with N, not with N squared.
void parseRequestOfObjects(benchmark::State& state) {
  Value items = Value::array();
  for (std::int64_t i = 0; i < state.range(0); ++i) items.push_back({{"id", i}});
  const std::string text =
      kestav::json::dump(Value{{"cmd", "host"},
                               {"__hostModule", "Event"},
                               {"message", {{"cmd", "emit"}, {"event", "bench-echo"}, {"items", std::move(items)}}},
                               {"callback", 1},
                               {"error", 2}});
  for (auto _ : state) {
    auto request = kestav::bridge::parseRequest(text);
    benchmark::DoNotOptimize(request);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(parseRequestOfObjects)->Arg(5'000)->Arg(10'000)->Arg(20'000)->Unit(benchmark::kMillisecond);

void deliveryScript(benchmark::State& state) {
  for (auto _ : state) {
    auto script = kestav::bridge::event_scripts::onlyInOrigin(
        "http://127.0.0.1:47901", kestav::bridge::event_scripts::deliver("0f0e0d0c-0b0a-4908-8706-050403020100",
                                                                         "bench-echo", "main", payload()));
    benchmark::DoNotOptimize(script);
  }
}
BENCHMARK(deliveryScript)->Unit(benchmark::kMillisecond);

// The same delivery of the payload as the request's reader keeps it: its own text.
void deliveryScriptOfPassedText(benchmark::State& state) {
  auto request = kestav::bridge::parseRequest(emitRequest());
  const Value& passed = request->args["message"]["payload"];
  if (!kestav::json::isRaw(passed)) state.SkipWithError("the payload was read into a tree");
  for (auto _ : state) {
    auto script = kestav::bridge::event_scripts::onlyInOrigin(
        "http://127.0.0.1:47901",
        kestav::bridge::event_scripts::deliver("0f0e0d0c-0b0a-4908-8706-050403020100", "bench-echo", "main", passed));
    benchmark::DoNotOptimize(script);
  }
}
BENCHMARK(deliveryScriptOfPassedText)->Unit(benchmark::kMillisecond);

void answerScript(benchmark::State& state) {
  for (auto _ : state) {
    auto script = kestav::bridge::answerScript(1234567, payload(), "bench");
    benchmark::DoNotOptimize(script);
  }
}
BENCHMARK(answerScript)->Unit(benchmark::kMillisecond);

// One small request and its answer: App / getAppVersion as the page API sends it.
void smallRequestAndAnswer(benchmark::State& state) {
  const std::string text =
      R"({"cmd":"host","__hostModule":"App","message":{"cmd":"getAppVersion"},"callback":3141592653,"error":2718281828})";
  for (auto _ : state) {
    auto request = kestav::bridge::parseRequest(text);
    auto script = kestav::bridge::answerScript(request->callback, "0.0.1", "bench");
    benchmark::DoNotOptimize(script);
  }
}
BENCHMARK(smallRequestAndAnswer)->Unit(benchmark::kMicrosecond);

// The same request answered through the message's reply, as on WebKitGTK.
void smallRequestAndReply(benchmark::State& state) {
  const std::string text =
      R"({"cmd":"host","__hostModule":"App","message":{"cmd":"getAppVersion"},"callback":3141592653,"error":2718281828})";
  for (auto _ : state) {
    auto request = kestav::bridge::parseRequest(text);
    auto reply = kestav::bridge::replyText(request->callback, "0.0.1");
    benchmark::DoNotOptimize(reply);
  }
}
BENCHMARK(smallRequestAndReply)->Unit(benchmark::kMicrosecond);

// The origin rule for one message: the sender's URL and real origin against the app origin.
void originRule(benchmark::State& state) {
  const auto appOrigin = *kestav::Url::parse("https://console.kestav.invalid/");
  for (auto _ : state) {
    bool local = kestav::bridge::isLocalDocument(appOrigin, "https://console.kestav.invalid/admin/#/users?page=2",
                                                 "https://console.kestav.invalid");
    benchmark::DoNotOptimize(local);
  }
}
BENCHMARK(originRule)->Unit(benchmark::kMicrosecond);

// What the bare echo does natively with the same message: wrap it in a call.
void bareEchoScript(benchmark::State& state) {
  for (auto _ : state) {
    std::string script = "window.__bareAnswer(";
    script += emitRequest();
    script += ')';
    benchmark::DoNotOptimize(script);
  }
}
BENCHMARK(bareEchoScript)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
