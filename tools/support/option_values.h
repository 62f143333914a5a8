// Option values written as fields: X,Y,Z triples (angles, spin rates) and
// WxH sizes.
#pragma once

#include <CLI/CLI.hpp>

#include <array>
#include <optional>
#include <string>

namespace vx {

// "X,Y,Z": three whole numbers in lo..hi, nothing else.
std::optional<std::array<long, 3>> ParseTriple(const std::string& text, long lo, long hi);

// A CLI11 check for a triple, so that a bad one is reported as the parse's.
CLI::Validator TripleCheck(long lo, long hi);

// "WxH", each 1 to 16384.
std::optional<std::array<int, 2>> ParseSize(const std::string& text);

}  // namespace vx
