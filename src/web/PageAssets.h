#pragma once
// The page's files, compiled into the program at build time from web/
// (the HTML, the stylesheet, the script module with the chart library in
// front, the icon).

#include <span>
#include <string_view>

namespace web {

struct PageAsset {
  std::string_view path;        // "/", "/page.css", ...
  std::string_view contentType; // with its charset where it has one
  std::string_view bytes;
};

std::span<const PageAsset> PageAssets();

} // namespace web
