/*
 * Gives generated result pages the extra load of real ones and answers the requests that follow.
 * AddSubresources edits the markup in place so that a browser asks for styles, a script, pictures
 * and a frame; ServeSubresources registers handlers for those same paths, so a path changed in one
 * must change in the other. Bodies are built at registration, and each handler calls the caller's
 * wait before it answers. Routes match on the path alone: the host names matter only to the
 * browser, which reaches them through HostResolverRules.
 */
#include "tests/site/subresources.h"

#include <httplib.h>

#include <cstdint>
#include <string>

namespace pelmora::testsite {

namespace {

// HTTP/1.1 allows six connections a host; the real site's image hosts speak HTTP/2. Spreading
// the thumbnails over five hosts gives the browser about the parallelism it has there.
constexpr int kImageHosts = 5;
constexpr auto kStyleDelay = std::chrono::milliseconds(40);
constexpr auto kTagDelay = std::chrono::milliseconds(350);  // the slow third party
constexpr auto kFrameDelay = std::chrono::milliseconds(120);
constexpr auto kBannerDelay = std::chrono::milliseconds(150);
// Makes the browser fetch the script, frame and banner again on each page, while styles and
// thumbnails may come from its cache for 86400 seconds, one day.
constexpr char kNoStore[] = "no-store";
constexpr char kLongLived[] = "public, max-age=86400";

// From 20 to 80 ms, spread over the thumbnails.
std::chrono::milliseconds ThumbnailDelay(std::string_view name) {
  // A hash of the path instead of a random number, so one address has the same delay in every run.
  // The remainder is 0 to 60, which gives 20 to 80 ms.
  uint32_t h = 2166136261u;
  for (const unsigned char c : name) h = (h ^ c) * 16777619u;
  return std::chrono::milliseconds(20 + h % 61);
}

std::string Hex(uint64_t v) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  // Starts at the top four bits and keeps leading zeros, so the result is always 16 digits: 0x1f
  // gives 000000000000001f.
  for (int shift = 60; shift >= 0; shift -= 4) out += kDigits[(v >> shift) & 15];
  return out;
}

uint64_t Fnv1a(std::string_view bytes) {
  uint64_t h = 1469598103934665603ull;
  for (const unsigned char c : bytes) h = (h ^ c) * 1099511628211ull;
  return h;
}

// A 96 x 96 picture, 24-bit BMP: about the bytes of a JPEG thumbnail, and decoded as one.
std::string Thumbnail() {
  constexpr int kSide = 96;
  // A row takes 96 * 3 = 288 bytes, a multiple of four, so the rows need none of the padding BMP
  // asks for. Another side length may need it.
  constexpr uint32_t kPixels = kSide * kSide * 3;
  constexpr uint32_t kHeader = 14 + 40;
  std::string out;
  // Writes the low byte first, as BMP wants: the file size 54 + 27648 = 27702, or 0x6C36, becomes
  // 36 6C 00 00.
  const auto put = [&out](uint32_t v, int bytes) {
    for (int k = 0; k < bytes; ++k) out.push_back(static_cast<char>(v >> (8 * k)));
  };
  out += "BM";
  put(kHeader + kPixels, 4);
  put(0, 4);
  put(kHeader, 4);
  put(40, 4);
  put(kSide, 4);
  put(kSide, 4);
  put(1, 2);
  put(24, 2);
  put(0, 4);
  put(kPixels, 4);
  put(2835, 4);
  put(2835, 4);
  put(0, 4);
  put(0, 4);
  for (int y = 0; y < kSide; ++y) {
    for (int x = 0; x < kSide; ++x) {
      // BMP stores blue, green, red. Blue grows with x and green with y, up to 95 * 2 = 190, which
      // still fits a byte.
      out.push_back(static_cast<char>(x * 2));
      out.push_back(static_cast<char>(y * 2));
      out.push_back(static_cast<char>(160));
    }
  }
  return out;
}

std::string StyleSheet(std::string_view name) {
  std::string css = "/* " + std::string(name) + " */\n";
  for (int i = 0; i < 300; ++i) {
    const std::string n = std::to_string(i);
    css += ".Product__badge" + n +
           " { display: inline-block; padding: 0 4px; border-radius: 2px; "
           "background: #f5f5f5; color: #666; font-size: 12px; }\n";
  }
  css += ".Product__image img { display: block; object-fit: cover; background: #eee; }\n";
  return css;
}

constexpr char kTag[] =
    "(function (w, d) {\n"
    "  var q = w.tagQueue = w.tagQueue || [];\n"
    "  q.push({event: 'pageview', path: d.location.pathname, at: Date.now()});\n"
    "  w.tagLoaded = true;\n"
    "})(window, document);\n";

// The browser learns of the banner only from this markup, so the banner's 150 ms begin after the
// frame's 120 ms.
constexpr char kFrame[] =
    "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title>ad</title>\n"
    "<style>body { margin: 0; } img { display: block; width: 300px; height: 250px; }</style>\n"
    "</head><body><a href=\"http://ads.pelmora-ads.test/click\" target=\"_blank\">"
    "<img src=\"http://ads.pelmora-ads.test/ads/banner.bmp\" alt=\"\"></a>\n"
    "<script>window.adShown = Date.now();</script>\n</body></html>\n";

// Leaves html unchanged when the text is not found, so a page without the tag just goes without
// the addition.
void ReplaceFirst(std::string& html, std::string_view what, std::string_view with, size_t from) {
  const size_t at = html.find(what, from);
  if (at != std::string::npos) html.replace(at, what.size(), with);
}

}  // namespace

void AddSubresources(std::string& html, std::string_view keyword) {
  ReplaceFirst(html, "</head>",
               "<link rel=\"stylesheet\" href=\"http://static.pelmora-cdn.test/css/site.css\">\n"
               "<link rel=\"stylesheet\" href=\"http://static.pelmora-cdn.test/css/list.css\">\n"
               "<script async src=\"http://tags.pelmora-analytics.test/tag.js\"></script>\n"
               "</head>",
               0);
  // Hashing turns any keyword, even one with spaces, quotes or Japanese text, into a path segment
  // that needs no escaping.
  const std::string page = Hex(Fnv1a(keyword));
  size_t at = 0;
  for (int i = 0; i < kThumbnails; ++i) {
    // Only the start of the tag is replaced; the file name and attributes after it stay and
    // complete the new address. A page with fewer such images ends the loop early.
    static constexpr std::string_view kLazy = "<img data-src=\"/img/";
    at = html.find(kLazy, at);
    if (at == std::string::npos) break;
    // Picture 0 goes to imga, 4 to imge, and 5 to imga again.
    const std::string host = "img" + std::string(1, static_cast<char>('a' + i % kImageHosts));
    const std::string eager = "<img width=\"96\" height=\"96\" src=\"http://" + host +
                              ".pelmora-cdn.test/thumb/" + page + "/";
    html.replace(at, kLazy.size(), eager);
    at += eager.size();
  }
  ReplaceFirst(html, "<footer",
               "<iframe class=\"Ad\" src=\"http://ads.pelmora-ads.test/ads/frame.html\" "
               "width=\"300\" height=\"250\" title=\"ad\"></iframe>\n<footer",
               0);
}

void ServeSubresources(httplib::Server& server,
                       std::function<bool(std::chrono::milliseconds)> wait) {
  static const std::string thumbnail = Thumbnail();
  // Returns a handler that owns its copy of the body but keeps type and cache as bare pointers, so
  // these must be literals or other static strings.
  const auto delayed = [wait](std::chrono::milliseconds delay, std::string body, const char* type,
                              const char* cache) {
    return [wait, delay, body = std::move(body), type, cache](const httplib::Request&,
                                                              httplib::Response& res) {
      // False means the site is stopping, so the handler gives its thread back at once.
      if (!wait(delay)) {
        res.status = 503;
        return;
      }
      res.set_header("Cache-Control", cache);
      res.set_content(body, type);
    };
  };
  server.Get(R"(/thumb/.+)", [wait](const httplib::Request& req, httplib::Response& res) {
    if (!wait(ThumbnailDelay(req.path))) {
      res.status = 503;
      return;
    }
    res.set_header("Cache-Control", kLongLived);
    res.set_content(thumbnail, "image/bmp");
  });
  server.Get("/css/site.css", delayed(kStyleDelay, StyleSheet("site"), "text/css", kLongLived));
  server.Get("/css/list.css", delayed(kStyleDelay, StyleSheet("list"), "text/css", kLongLived));
  server.Get("/tag.js", delayed(kTagDelay, kTag, "text/javascript", kNoStore));
  server.Get("/ads/frame.html", delayed(kFrameDelay, kFrame, "text/html; charset=utf-8", kNoStore));
  // The banner reuses the thumbnail's bytes; the frame's style stretches them to 300 x 250.
  server.Get("/ads/banner.bmp", delayed(kBannerDelay, thumbnail, "image/bmp", kNoStore));
}

std::string HostResolverRules(int port) { return "MAP *.test 127.0.0.1:" + std::to_string(port); }

}  // namespace pelmora::testsite
