// Result pages with what real ones load besides their markup: item thumbnails from image hosts,
// two style sheets, one slow third-party script and an ad frame with a banner of its own, each
// answered after a delay of its own. Their hosts are names under .test that only a browser told
// so by HostResolverRules (--host-resolver-rules) finds: on 127.0.0.1, at the site's port. The
// system's resolver and hosts file know nothing of them.
#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <string_view>

namespace httplib {
class Server;
}

namespace pelmora::testsite {

constexpr int kThumbnails = 50;

// Adds the subresources to a result page's markup, where no reader looks: the style sheets and
// the script at the end of the head, the first items' pictures as thumbnails, the ad frame before
// the footer. The thumbnails of each keyword have addresses of their own, as each search shows
// other items.
void AddSubresources(std::string& html, std::string_view keyword);

// Serves the subresources. wait(d) sleeps for d unless the site stops first (then false).
void ServeSubresources(httplib::Server& server,
                       std::function<bool(std::chrono::milliseconds)> wait);

// The switch value that maps the subresources' hosts to the site.
std::string HostResolverRules(int port);

}  // namespace pelmora::testsite
