/*
 * Matches packages and features against a typed query, and draws author lines whose links open
 * through one replaceable opener. The two search predicates join a record's texts into one string
 * and look for the query in it without regard to case. Web addresses pass kui_url_safe_to_open
 * both when a link is drawn and again in kui_open_url when it is opened.
 */
#include "kestrel-ui/screens/mod_search.h"

#include "kestrel-ui/screens/mods_glue.h"
#include "kestrel-ui/screens/widget_kit.h"

#include <SDL3/SDL.h>
#include <imgui.h>

#include <cctype>
#include <cstring>
#include <string>

namespace {
// Starts zeroed, so until an opener is installed its open slot is null and SDL opens the address.
KuiUrlOpener g_opener;

std::string lower(std::string s) {
  // The cast to unsigned char is needed because tolower is undefined for negative values, which
  // bytes from 0x80 up can be in a plain char.
  for (char& c : s) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
  return s;
}

bool contains_query(const char* query, const std::string& haystack) {
  if (!query || !*query) return true;
  return lower(haystack).find(lower(query)) != std::string::npos;
}

// The space between parts stops a match from running across two fields: "foo" and "bar" give "foo
// bar", which "ob" does not match. The parts must not be null.
std::string join(std::initializer_list<const char*> parts) {
  std::string s;
  bool first = true;
  for (const char* p : parts) {
    if (!first) s += ' ';
    s += p;
    first = false;
  }
  return s;
}
}  // namespace

bool kui_mod_search_match(const char* query, const KestrelLauncherCModPackage& p) {
  if (!query || !*query) return true;
  return contains_query(query, join({p.display_name, p.id, p.author, p.description}));
}

bool kui_mod_feature_search_match(const char* query, const KestrelLauncherCModFeature& f) {
  if (!query || !*query) return true;
  std::string text = join({f.name, f.id, f.group, f.author, f.description, f.package_name,
                           f.package_id, f.status});
  // The badge is null for an ordinary feature, and appending null to a string is undefined, hence
  // the test. With it, typing "experimental" finds the features of maturity 1.
  if (const char* badge = kui_mod_maturity_badge(f.maturity)) text += std::string(" ") + badge;
  return contains_query(query, text);
}

bool kui_text_contains(const char* text, const char* needle) {
  // An empty needle finds nothing here, while an empty query in the search predicates matches
  // everything.
  if (!text || !needle || !*needle || !*text) return false;
  // Folds A to Z only, so the result does not depend on the C locale as tolower does.
  auto fold = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
  for (const char* s = text; *s; ++s) {
    const char *a = s, *b = needle;
    while (*a && *b && fold(*a) == fold(*b)) ++a, ++b;
    if (!*b) return true;
  }
  return false;
}

bool kui_url_safe_to_open(const char* url) {
  if (!url) return false;
  size_t scheme = strncmp(url, "https://", 8) == 0 ? 8 : strncmp(url, "http://", 7) == 0 ? 7 : 0;
  if (!scheme || !url[scheme]) return false;
  // Read as unsigned so that bytes from 0x80 up are not taken for negative values and refused.
  for (const unsigned char* p = reinterpret_cast<const unsigned char*>(url); *p; ++p)
    if (*p <= 0x20 || *p == 0x7F) return false;
  return true;
}

// The struct is copied, so the caller's may go away, but what its user pointer refers to must stay
// valid. Null restores SDL_OpenURL.
void kui_set_url_opener(const KuiUrlOpener* opener) { g_opener = opener ? *opener : KuiUrlOpener{}; }

bool kui_open_url(const char* url) {
  if (!kui_url_safe_to_open(url)) return false;
  if (g_opener.open) return g_opener.open(g_opener.user, url);
  return SDL_OpenURL(url);
}

void draw_mod_byline(const char* author, const KestrelLauncherCModAuthorLink* links, int count,
                     const LauncherTheme& t) {
  if (!author || !*author) return;
  ImVec4 muted = kui_vec4(t.text_muted);
  ImGui::TextColored(muted, "by: ");
  ImGui::SameLine(0, 0);
  std::string text = author;
  size_t off = 0;
  // Each pass finds the link name that occurs earliest from off on, draws the text before it
  // plain, then the link. For "Ann & Bob" with links for Bob and Ann it draws Ann at 0, " & " from
  // 3, and Bob at 6. On a tie the lower index wins.
  while (off < text.size()) {
    size_t best = std::string::npos;
    int pick = -1;
    for (int i = 0; links && i < count; ++i) {
      // An empty name would match at off and move it forward by 0, so the loop would never end.
      if (!links[i].name[0] || !links[i].url[0]) continue;
      size_t at = text.find(links[i].name, off);
      if (at != std::string::npos && at < best) {
        best = at;
        pick = i;
      }
    }
    if (pick < 0) {
      ImGui::TextColored(muted, "%s", text.c_str() + off);
      return;
    }
    if (best > off) {
      ImGui::TextColored(muted, "%s", text.substr(off, best - off).c_str());
      ImGui::SameLine(0, 0);
    }
    const KestrelLauncherCModAuthorLink& link = links[pick];
    if (kui_url_safe_to_open(link.url)) {
      // Dear ImGui's URL link (its "Open '...'" tooltip and "Copy Link" menu),
      // opened through the launcher's one URL opener.
      ImGuiPlatformIO& io = ImGui::GetPlatformIO();
      // The handler is shared by the whole ImGui context, so it is replaced for this one call and
      // put back right after.
      auto shell = io.Platform_OpenInShellFn;
      io.Platform_OpenInShellFn = [](ImGuiContext*, const char* url) { return kui_open_url(url); };
      ImGui::TextLinkOpenURL(link.name, link.url);
      io.Platform_OpenInShellFn = shell;
    } else {
      ImGui::TextColored(muted, "%s", link.name);
    }
    off = best + strlen(link.name);
    if (off < text.size()) ImGui::SameLine(0, 0);
  }
}
