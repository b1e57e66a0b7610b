#pragma once
// Small documents from the content server: the manifest, the repair index, the feeds.
#include <chrono>
#include <cstddef>
#include <string>
#include <string_view>

#include "base/json/reader.hpp"
#include "base/json/value.hpp"
#include "base/result.hpp"
#include "core/records/launcher_config.hpp"

namespace launcher {

// The most a document may hold once its content encoding is undone, by kind.
// The largest real manifest we measure is 10 MiB (50,000 patches); three times
// that leaves room to grow, and a repair index of a client of 100,000 files
// takes about as much. The records read from such a text take at most about
// seven times its size (the shortest valid entries), so the reading stays
// well within the memory a command may use.
inline constexpr std::size_t kMaxDocumentBytes = std::size_t{32} * 1024 * 1024;
// The feeds are a few KiB of news, events and bosses for the page's panels;
// a feed is read as a value tree, which costs about 30 times the text of one
// made of tiny values, and is kept as a pretty-printed cache: a megabyte
// leaves hundreds of times the room a real feed needs.
inline constexpr std::size_t kMaxFeedBytes = std::size_t{1} * 1024 * 1024;

// requestTimeoutMs as a duration; values past the longest one it can hold
// (hundreds of millions of years) are that longest one.
std::chrono::milliseconds request_timeout(const LauncherConfig& config);

template <typename T>
using JsonDocumentReader = Result<T, JsonError> (*)(std::string_view);

namespace detail {

// A 2xx answer's body, decoded, and its Content-Type as the messages show it.
struct FetchedDocument {
  std::string text;
  std::string content_type;
};

// Everything of the fetch but reading the document, whose decoded body may
// hold at most max_bytes.
Result<FetchedDocument> fetch_document(const LauncherConfig& config, const std::string& url,
                                       std::size_t max_bytes);

// "JSON invalido em {}: {}. Content-Type: {}. Inicio da resposta: {}"
LauncherError invalid_document(const std::string& url, const JsonError& error,
                               const FetchedDocument& document);

}  // namespace detail

// GETs url within config.requestTimeoutMs for the whole exchange and reads the
// body with read. Failures carry the address and the start of the answer; a
// body past max_bytes is refused as it arrives.
template <typename T>
Result<T> fetch_json(const LauncherConfig& config, const std::string& url,
                     JsonDocumentReader<T> read, std::size_t max_bytes = kMaxDocumentBytes) {
  auto document = TRY(detail::fetch_document(config, url, max_bytes));
  auto record = read(document.text);
  if (record.is_error())
    return detail::invalid_document(url, record.error(), document);
  return record.release_value();
}

Result<JsonValue> fetch_json_value(const LauncherConfig& config, const std::string& url,
                                   std::size_t max_bytes = kMaxDocumentBytes);

// First 180 characters with CR, LF and TAB each replaced by a blank.
std::string response_snippet(std::string_view text);

}  // namespace launcher
