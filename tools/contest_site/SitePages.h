#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "tools/contest_site/Standings.h"

// What the stand-in site sends. Pages are Windows-1251 bytes, like the real site's.

// The final's standings page: a Russian page whose standings block (the block marker, then for
// each contestant in table order the name, the percentage marker with "40,7%" and the bar
// marker with the bar height in px) lies well inside the first 11264 characters of the answer,
// while the whole body is longer than that.
std::string StandingsPage(const Tenths& standings);

// The same page after a change of layout: names and numbers are there, none of the markers is.
std::string NoMarkersPage();

// Binary noise of the given size. It holds no '"', so none of the markers can appear in it.
std::string Garbage(std::uint64_t seed, std::size_t size);

// A complete HTTP/1.1 answer that closes the connection after the body.
std::string HttpAnswer(int status, std::string_view reason, std::string_view contentType,
                       std::string_view body);

// The same answer with its body compressed with gzip (Content-Encoding) when gzip is set, and
// sent in chunks of chunkSize bytes (Transfer-Encoding: chunked) when that is not 0; with
// neither it is HttpAnswer's.
std::string HttpAnswer(int status, std::string_view reason, std::string_view contentType,
                       std::string_view body, bool gzip, std::size_t chunkSize);

// A whole gzip stream of data.
std::string Gzip(std::string_view data);

// Windows-1251 bytes of a UTF-8 text; throws std::runtime_error when a character has none.
std::string Utf8To1251(std::string_view utf8);
